// What a lower floor must call at run time on a higher one. The lower floor names those
// calls in its own needs.ts as the required members of one type; the composition root
// (web/app/compose.ts) provides them all at once, so a need left out does not compile. A
// need read before it is provided throws an error that names its holder and the need,
// instead of quietly doing nothing.

export interface NeedsHolder<T extends object> {
  /** The provided needs; reading one that was not provided throws. */
  readonly get: Readonly<T>;
  /** Provides every need; answers the function that puts back what was there. */
  provide(given: T): () => void;
  /** Replaces some needs (tests); answers the function that puts back what was there. */
  providePart(part: Partial<T>): () => void;
  /** Forgets every need, as before the composition root ran (tests). */
  forget(): void;
  /** The needs provided so far. */
  provided(): Partial<T>;
}

/** The sentence a need read before it was provided throws. */
export const needNotProvided = (holder: string, need: string): string =>
  `${holder} needs "${need}" from a higher floor, and the composition root has not provided it`;

/** A holder for the needs of `holder` (a name such as "core/alarm", used in the error). */
export function needsHolder<T extends object>(holder: string): NeedsHolder<T> {
  let current: Partial<T> = {};
  const get = new Proxy({} as T, {
    get(_, key) {
      // Symbols are asked by printers and by `await`; they are no needs.
      if (typeof key === 'symbol') return undefined;
      if (!Object.prototype.hasOwnProperty.call(current, key)) throw new Error(needNotProvided(holder, key));
      return (current as Record<string, unknown>)[key];
    },
  });
  const swap = (next: Partial<T>) => {
    const before = current;
    current = next;
    return () => void (current = before);
  };
  return {
    get,
    provide: (given) => swap({ ...given }),
    providePart: (part) => swap({ ...current, ...part }),
    forget: () => void (current = {}),
    provided: () => ({ ...current }),
  };
}
