// Web storage is the page's store of record. Every reader in web/core goes through this
// module so that (a) a storage that throws (private mode, quota, a sandboxed frame) is
// read as empty instead of breaking a screen, and (b) tests in Node can swap in a plain
// in-memory storage.

/** The part of the Web Storage interface the page uses. */
export interface StorageLike {
  readonly length: number;
  key(index: number): string | null;
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  clear(): void;
}

/** A Storage that lives in memory: the fallback outside a browser, and the test double. */
export class MemoryStorage implements StorageLike {
  private readonly items = new Map<string, string>();

  get length(): number {
    return this.items.size;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    return this.items.has(key) ? (this.items.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  clear(): void {
    this.items.clear();
  }
}

let injected: StorageLike | null = null;
let fallback: StorageLike | null = null;

/** The storage in use: an injected one, else the page's localStorage, else memory. */
export function getWebStorage(): StorageLike {
  if (injected) return injected;
  try {
    const ls = (globalThis as { localStorage?: StorageLike }).localStorage;
    if (ls) return ls;
  } catch {
    // Reading localStorage itself can throw (opaque origins); fall through to memory.
  }
  fallback ??= new MemoryStorage();
  return fallback;
}

/** Replaces the storage (tests); null returns to the page's own. */
export function setWebStorage(storage: StorageLike | null): void {
  injected = storage;
}

/** The text under `key`, or null when absent or when storage cannot be read. */
export function readKey(key: string, storage: StorageLike = getWebStorage()): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Stores `value`; answers false when storage refused the write. */
export function writeKey(key: string, value: string, storage: StorageLike = getWebStorage()): boolean {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string): boolean {
  try {
    getWebStorage().removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** The parsed JSON under `key`, or undefined when absent, unreadable or not JSON. */
export function readJsonKey(key: string): unknown {
  const raw = readKey(key);
  if (raw === null || raw === '') return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}
