// Home Port's own sentences.

export const PORT_TEXTS = Object.freeze({
  somethingWentWrong: 'Something went wrong.',
  backToHomePort: 'Back to Home Port',
  homePortBack: '‹ Home Port',
  noVesselTitle: 'Your home marina',
  noVesselBody:
    'A home marina belongs to a vessel: its board, its roster and its chat are for the boats there and their crews. Your friends, the people who share with you and your messages are in the other segments.',
  staysRefused: (demo: boolean) => `Slip requests belong to a vessel${demo ? ', and the demo vessel makes none' : ''}.`,
  servicesRefused: (demo: boolean) => `Service requests belong to a vessel${demo ? ', and the demo vessel makes none' : ''}.`,
  notYours: (kind: 'marina' | 'dock') => `That ${kind} is not one of your places, or it no longer exists.`,
});
