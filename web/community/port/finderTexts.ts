// The marina finder's sentences.

export const FINDER_TEXTS = Object.freeze({
  title: 'Find your marina',
  intro:
    'Your home marina is where this tab starts: a board for notices and arrivals, a roster of the boats there, and its own chat. A marina holds vessels — everyone with crew access to each boat is in the conversation.',
});
