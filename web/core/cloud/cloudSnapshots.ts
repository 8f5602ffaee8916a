// Cloud documents as the page holds them: document and query snapshots, the query
// description, and the local evaluator that answers a query over documents already held
// (the realtime feed's topic store). The read call answers the same shapes, so a screen
// never knows whether its data came from the read API or from the feed.

import { isPlainObject } from '../base/guards';

export type DocumentData = Record<string, unknown>;

export interface DocSnapshot<T = DocumentData> {
  /** The last path segment. */
  readonly id: string;
  readonly ref: { readonly path: string };
  /** True when the document has data. */
  exists(): boolean;
  /** The document's fields, or undefined when it is missing. */
  data(): T | undefined;
}

export interface QuerySnapshot<T = DocumentData> {
  readonly docs: readonly DocSnapshot<T>[];
  readonly size: number;
  readonly empty: boolean;
  /** True only for feed-backed queries whose topic reported a gap. */
  readonly partial: boolean;
  forEach(fn: (doc: DocSnapshot<T>) => void): void;
}

export type QueryOp = '==' | '!=' | 'in' | 'array-contains' | '>=' | '>' | '<=' | '<';

export interface QueryFilter {
  /** A field name, or a dotted path into nested objects. */
  field: string;
  op: QueryOp | string;
  value: unknown;
}

export interface QueryDescription {
  /** Slash path of the parent collection: `vehicles`, `vehicles/<vid>/alarmEpisodes`. */
  collection: string;
  where?: readonly QueryFilter[];
  orderBy?: { field: string; dir?: 'asc' | 'desc' };
  limit?: number;
}

export function makeDocSnapshot<T = DocumentData>(path: string, data: T | null | undefined): DocSnapshot<T> {
  const cut = path.lastIndexOf('/');
  const id = cut >= 0 ? path.slice(cut + 1) : path;
  const present = data !== undefined && data !== null;
  return {
    id,
    ref: { path },
    exists: () => present,
    data: () => (present ? (data as T) : undefined),
  };
}

export function makeQuerySnapshot<T = DocumentData>(docs: readonly DocSnapshot<T>[], partial = false): QuerySnapshot<T> {
  const list = [...docs];
  return {
    docs: list,
    size: list.length,
    empty: list.length === 0,
    partial,
    forEach: (fn) => list.forEach((d) => fn(d)),
  };
}

/** The parent collection of a document path (everything before the last "/"). */
export function parentPath(path: string): string {
  const cut = path.lastIndexOf('/');
  return cut >= 0 ? path.slice(0, cut) : '';
}

const MISSING: unique symbol = Symbol('missing');
type Lookup = unknown | typeof MISSING;

function own(obj: Record<string, unknown>, key: string): Lookup {
  // Own fields only: a field named "constructor" must not find Object's.
  return Object.prototype.hasOwnProperty.call(obj, key) ? obj[key] : MISSING;
}

/** A field's value: dotted fields walk nested objects; a step that is not an object is missing. */
export function lookupField(data: DocumentData, field: string): Lookup {
  if (!field.includes('.')) return own(data, field);
  let at: unknown = data;
  for (const step of field.split('.')) {
    if (!isPlainObject(at)) return MISSING;
    at = own(at, step);
    if (at === MISSING) return MISSING;
  }
  return at;
}

/**
 * Order within one kind: numbers numerically, texts by code units, false before true.
 * Values of different kinds (or lists and objects) do not compare: answers null.
 */
function compareSameKind(a: unknown, b: unknown): number | null {
  if (typeof a === 'number' && typeof b === 'number') return a < b ? -1 : a > b ? 1 : 0;
  if (typeof a === 'string' && typeof b === 'string') return a < b ? -1 : a > b ? 1 : 0;
  if (typeof a === 'boolean' && typeof b === 'boolean') return a === b ? 0 : a ? 1 : -1;
  return null;
}

/** Lists and objects: never equal to anything, not even a copy of themselves. */
function isComposite(v: unknown): boolean {
  return typeof v === 'object' && v !== null;
}

function strictlyEqual(a: unknown, b: unknown): boolean {
  return !isComposite(a) && a === b;
}

function matches(value: Lookup, op: string, operand: unknown): boolean {
  const present = value !== MISSING;
  switch (op) {
    case '==':
      return present && strictlyEqual(value, operand);
    case '!=':
      return present && !strictlyEqual(value, operand);
    case 'in':
      return present && Array.isArray(operand) && operand.some((o) => strictlyEqual(value, o));
    case 'array-contains':
      return present && Array.isArray(value) && value.some((v) => strictlyEqual(v, operand));
    case '>=':
    case '>':
    case '<=':
    case '<': {
      if (!present || value === null) return false;
      const c = compareSameKind(value, operand);
      if (c === null) return false;
      return op === '>=' ? c >= 0 : op === '>' ? c > 0 : op === '<=' ? c <= 0 : c < 0;
    }
    default:
      return false;
  }
}

// Kinds in sort order, so that values of different kinds still sort the same way each time.
function kindRank(v: unknown): number {
  if (v === null) return 0;
  switch (typeof v) {
    case 'boolean':
      return 1;
    case 'number':
      return 2;
    case 'string':
      return 3;
    default:
      return 4;
  }
}

/** Equal → 0; null before anything else; then the natural order. */
function compareForSort(a: unknown, b: unknown): number {
  if (a === b) return 0;
  const ra = kindRank(a);
  const rb = kindRank(b);
  if (ra !== rb) return ra - rb;
  return compareSameKind(a, b) ?? 0;
}

function comparePaths(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export type HeldDocuments = ReadonlyMap<string, DocumentData> | Readonly<Record<string, DocumentData>>;

function entriesOf(held: HeldDocuments): Iterable<[string, DocumentData]> {
  return held instanceof Map ? held.entries() : Object.entries(held as Record<string, DocumentData>);
}

/** Runs a query over documents held locally, path → data. */
interface Picked {
  path: string;
  data: DocumentData;
  key: Lookup;
}

/**
 * The first `limit` of `items` in `order` (a total order), as sorting them all and cutting
 * would give: a page of a long collection costs a pass over it, not a sort of all of it.
 */
function firstInOrder<T>(items: readonly T[], limit: number, order: (a: T, b: T) => number): T[] {
  const out: T[] = [];
  if (limit <= 0) return out;
  for (const item of items) {
    if (out.length === limit && order(item, out[limit - 1]) >= 0) continue;
    let lo = 0;
    let hi = out.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (order(out[mid], item) <= 0) lo = mid + 1;
      else hi = mid;
    }
    out.splice(lo, 0, item);
    if (out.length > limit) out.pop();
  }
  return out;
}

export function evaluateQuery(held: HeldDocuments, query: QueryDescription): DocSnapshot[] {
  const filters = query.where ?? [];
  const orderField = query.orderBy?.field;
  const direction = query.orderBy?.dir === 'desc' ? -1 : 1;

  const picked: Picked[] = [];
  for (const [path, data] of entriesOf(held)) {
    if (parentPath(path) !== query.collection || !isPlainObject(data)) continue;
    if (!filters.every((f) => matches(lookupField(data, f.field), f.op, f.value))) continue;
    let key: Lookup = MISSING;
    if (orderField !== undefined) {
      key = lookupField(data, orderField);
      if (key === MISSING) continue;
    }
    picked.push({ path, data, key });
  }

  const order = (a: Picked, b: Picked): number => {
    const byField = orderField !== undefined ? compareForSort(a.key, b.key) : 0;
    return (byField !== 0 ? byField : comparePaths(a.path, b.path)) * direction;
  };
  const limit = typeof query.limit === 'number' && !Number.isNaN(query.limit) ? Math.max(0, Math.floor(query.limit)) : null;
  const kept = limit !== null && limit * 8 < picked.length ? firstInOrder(picked, limit, order) : picked.sort(order).slice(0, limit ?? picked.length);
  return kept.map((d) => makeDocSnapshot(d.path, d.data));
}
