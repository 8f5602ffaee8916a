// The two read calls of the cloud API, both POST /api/read: one document by path, and one
// query over a collection. Answers are checked strictly before anything is used: a
// document from another path, or a query result from outside the collection, means the
// server (or something between) is wrong, and half of such an answer is never shown.

import { CLIENT_CODES, CLIENT_MESSAGES, CloudWriteError, cloudWrite, type CloudCallOptions } from './cloudClient';
import {
  makeDocSnapshot,
  makeQuerySnapshot,
  type DocSnapshot,
  type DocumentData,
  type QueryDescription,
  type QuerySnapshot,
} from './cloudSnapshots';
import { isPlainObject } from '../base/guards';

export const READ_PATH = '/api/read';

function malformed(): CloudWriteError {
  return new CloudWriteError(CLIENT_MESSAGES.malformedBody, {
    code: CLIENT_CODES.malformedBody,
    status: 200,
    path: READ_PATH,
  });
}

function hasOwn(obj: Record<string, unknown>, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(obj, key);
}

/** {path, data} with a non-empty text path and a plain-object data, else null. */
function readDocEntry(v: unknown): { path: string; data: DocumentData } | null {
  if (!isPlainObject(v)) return null;
  const { path, data } = v;
  if (typeof path !== 'string' || path === '' || !isPlainObject(data)) return null;
  return { path, data };
}

/** One document; a missing document answers a snapshot whose `exists()` is false. */
export async function cloudGetDoc(path: string, options: CloudCallOptions = {}): Promise<DocSnapshot> {
  const answer = await cloudWrite(READ_PATH, { get: path }, 'POST', options);
  if (!isPlainObject(answer) || !hasOwn(answer, 'doc')) throw malformed();
  if (answer.doc === null) return makeDocSnapshot<DocumentData>(path, undefined);
  const entry = readDocEntry(answer.doc);
  if (!entry || entry.path !== path) throw malformed();
  return makeDocSnapshot(path, entry.data);
}

/** The request body of a query: triples and pairs, the optional parts only when given. */
export function queryRequestBody(query: QueryDescription): { query: Record<string, unknown> } {
  const q: Record<string, unknown> = { collection: query.collection };
  if (query.where && query.where.length > 0) q.where = query.where.map((f) => [f.field, f.op, f.value]);
  if (query.orderBy) q.orderBy = [query.orderBy.field, query.orderBy.dir ?? 'asc'];
  if (query.limit !== undefined) q.limit = query.limit;
  return { query: q };
}

function isDirectChild(path: string, collection: string): boolean {
  const prefix = collection + '/';
  if (!path.startsWith(prefix)) return false;
  const rest = path.slice(prefix.length);
  return rest !== '' && !rest.includes('/');
}

/** A query over one collection, in the server's order; `partial` is always false here. */
export async function cloudQuery(query: QueryDescription, options: CloudCallOptions = {}): Promise<QuerySnapshot> {
  const answer = await cloudWrite(READ_PATH, queryRequestBody(query), 'POST', options);
  if (!isPlainObject(answer) || !Array.isArray(answer.docs)) throw malformed();
  const docs: DocSnapshot[] = [];
  for (const item of answer.docs) {
    const entry = readDocEntry(item);
    if (!entry || !isDirectChild(entry.path, query.collection)) throw malformed();
    docs.push(makeDocSnapshot(entry.path, entry.data));
  }
  return makeQuerySnapshot(docs, false);
}
