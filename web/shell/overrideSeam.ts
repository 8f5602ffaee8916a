// The seam every environment module of the page is built on: the platform's own services,
// with tests replacing some of them for a while. Replacements stack, and each one answers
// the function that puts back exactly what was there before it, so a test that restores in
// its own clean-up leaves the next test the services it found.

export interface OverrideSeam<T extends object> {
  /** The platform's services with the current replacements laid over them. */
  current(): T;
  /** Replaces some services until the returned function puts the previous ones back. */
  replace(replacement: Partial<T>): () => void;
}

/** `platform` is asked afresh on every `current()`, so it may read state that changes. */
export function createOverrideSeam<T extends object>(platform: () => T): OverrideSeam<T> {
  let overrides: Partial<T> = {};
  return {
    current: () => ({ ...platform(), ...overrides }),
    replace(replacement) {
      const previous = overrides;
      overrides = { ...previous, ...replacement };
      return () => {
        overrides = previous;
      };
    },
  };
}
