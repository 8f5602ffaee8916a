// The fake's document store: slash paths (collection/id/collection/id…) to JSON objects,
// and the server side of the read API's queries. Written apart from the page's own query
// evaluator on purpose, so a fault in one is not mirrored by the other.

export type Doc = Record<string, unknown>;

export function isRecord(v: unknown): v is Doc {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function segments(path: string): string[] | null {
  if (typeof path !== 'string' || path === '') return null;
  const segs = path.split('/');
  return segs.every((s) => s !== '') ? segs : null;
}

export function isDocumentPath(path: unknown): path is string {
  const segs = segments(path as string);
  return segs !== null && segs.length % 2 === 0;
}

export function isCollectionPath(path: unknown): path is string {
  const segs = segments(path as string);
  return segs !== null && segs.length % 2 === 1;
}

export const QUERY_OPS = ['==', '!=', 'in', 'array-contains', '<', '<=', '>', '>='] as const;
export type QueryOp = (typeof QUERY_OPS)[number];

export interface ServerQuery {
  collection: string;
  where: [string, QueryOp, unknown][];
  orderBy: [string, 'asc' | 'desc'] | null;
  limit: number | null;
}

const ABSENT = Symbol('absent');

function fieldOf(doc: Doc, field: string): unknown {
  let at: unknown = doc;
  for (const step of field.split('.')) {
    if (!isRecord(at) || !Object.prototype.hasOwnProperty.call(at, step)) return ABSENT;
    at = at[step];
  }
  return at;
}

const scalar = (v: unknown) => v === null || typeof v !== 'object';

function cmp(a: unknown, b: unknown): number | null {
  if (typeof a !== typeof b || a === null || b === null || !scalar(a) || !scalar(b)) return null;
  return (a as number | string) < (b as number | string) ? -1 : (a as number | string) > (b as number | string) ? 1 : 0;
}

function passes(doc: Doc, [field, op, operand]: [string, QueryOp, unknown]): boolean {
  const v = fieldOf(doc, field);
  if (v === ABSENT) return false;
  switch (op) {
    case '==':
      return scalar(v) && v === operand;
    case '!=':
      return !(scalar(v) && v === operand);
    case 'in':
      return Array.isArray(operand) && scalar(v) && operand.includes(v);
    case 'array-contains':
      return Array.isArray(v) && scalar(operand) && v.includes(operand);
    default: {
      const c = cmp(v, operand);
      if (c === null) return false;
      return op === '<' ? c < 0 : op === '<=' ? c <= 0 : op === '>' ? c > 0 : c >= 0;
    }
  }
}

// null < booleans < numbers < texts < the rest, as the cloud's document database orders.
function rank(v: unknown): number {
  return v === null ? 0 : typeof v === 'boolean' ? 1 : typeof v === 'number' ? 2 : typeof v === 'string' ? 3 : 4;
}

export type DocListener = (path: string, data: Doc | null) => void;

export class DocumentStore {
  private readonly docs = new Map<string, Doc>();
  private readonly listeners = new Set<DocListener>();

  /** Every stored document, path → data (copies). */
  *entries(): Iterable<[string, Doc]> {
    for (const [p, d] of this.docs) yield [p, structuredClone(d)];
  }

  /** Called after each write (with the data) and delete (with null); answers the removal. */
  subscribe(listener: DocListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(path: string, data: Doc | null): void {
    for (const l of this.listeners) l(path, data === null ? null : structuredClone(data));
  }

  get(path: string): Doc | undefined {
    const d = this.docs.get(path);
    return d === undefined ? undefined : structuredClone(d);
  }

  set(path: string, data: Doc): void {
    if (!isDocumentPath(path)) throw new Error(`not a document path: ${path}`);
    this.docs.set(path, structuredClone(data));
    this.notify(path, data);
  }

  /** Shallow merge of top-level fields into the document (created when missing). */
  merge(path: string, fields: Doc): Doc {
    const merged = { ...(this.docs.get(path) ?? {}), ...structuredClone(fields) };
    this.set(path, merged);
    return structuredClone(merged);
  }

  delete(path: string): void {
    if (this.docs.delete(path)) this.notify(path, null);
  }

  clear(): void {
    const paths = [...this.docs.keys()];
    this.docs.clear();
    for (const p of paths) this.notify(p, null);
  }

  paths(): string[] {
    return [...this.docs.keys()].sort();
  }

  query(q: ServerQuery): { path: string; data: Doc }[] {
    const prefix = q.collection + '/';
    let rows = [...this.docs.entries()]
      .filter(([p]) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/'))
      .filter(([, d]) => q.where.every((w) => passes(d, w)))
      .map(([path, data]) => ({ path, data: structuredClone(data) }));
    const dir = q.orderBy?.[1] === 'desc' ? -1 : 1;
    if (q.orderBy) {
      const field = q.orderBy[0];
      rows = rows.filter((r) => fieldOf(r.data, field) !== ABSENT);
      rows.sort((a, b) => {
        const va = fieldOf(a.data, field);
        const vb = fieldOf(b.data, field);
        const byRank = rank(va) - rank(vb);
        const byValue = byRank !== 0 ? byRank : (cmp(va, vb) ?? 0);
        return (byValue !== 0 ? byValue : a.path < b.path ? -1 : a.path > b.path ? 1 : 0) * dir;
      });
    } else {
      rows.sort((a, b) => (a.path < b.path ? -1 : 1));
    }
    return q.limit === null ? rows : rows.slice(0, q.limit);
  }
}
