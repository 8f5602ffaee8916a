// Counted nouns as the place screens write them: the singular at exactly one.

const SINGULAR: Readonly<Record<string, string>> = Object.freeze({
  vessels: 'vessel',
  boats: 'boat',
  people: 'person',
  places: 'place',
});

/** "<n> <noun>", the noun singular when n is 1 ("1 vessel", "2 vessels", "1 person"). */
export function counted(n: number, plural: 'vessels' | 'boats' | 'people' | 'places'): string {
  return `${n} ${n === 1 ? SINGULAR[plural] : plural}`;
}
