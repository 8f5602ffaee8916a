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

/** A replacement for some sections of a sectioned seam, each section replaced in part. */
export type SectionsPatch<T> = { [K in keyof T]?: Partial<T[K]> };

export interface SectionedSeam<T extends object> {
  /** Every section as it stands; a section is read afresh each time it is asked for. */
  current(): T;
  /** Replaces parts of some sections until the returned function puts all of them back. */
  replace(patch: SectionsPatch<T>): () => void;
}

/**
 * One seam with a section per concern: each section is its own override seam over its own
 * platform services, so a subsystem hands its code and its tests a single environment.
 */
export function createSectionedSeam<T extends { [K in keyof T]: object }>(platform: { [K in keyof T]: () => T[K] }): SectionedSeam<T> {
  const keys = Object.keys(platform) as (keyof T)[];
  const seams = {} as { [K in keyof T]: OverrideSeam<T[K]> };
  for (const key of keys) seams[key] = createOverrideSeam(platform[key]);
  return {
    current() {
      const view = {} as T;
      for (const key of keys) Object.defineProperty(view, key, { enumerable: true, get: () => seams[key].current() });
      return view;
    },
    replace(patch) {
      const undo: (() => void)[] = [];
      for (const key of keys) {
        const part = patch[key];
        if (part !== undefined) undo.push(seams[key].replace(part));
      }
      return () => {
        for (const put of undo.reverse()) put();
      };
    },
  };
}
