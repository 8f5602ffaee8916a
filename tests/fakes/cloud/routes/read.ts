// POST /api/read: {get: path} → {doc: {path, data} | null}; {query: {collection, where,
// orderBy, limit}} → {docs: [{path, data}]}. Like the cloud's document database, a query
// is refused as a whole when any document it would answer is not readable by the caller
// (rules are not filters), so a page must constrain its queries to what it may see.

import { mayRead } from '../access';
import { isCollectionPath, isDocumentPath, QUERY_OPS, type QueryOp, type ServerQuery } from '../documents';
import { refuse, requireObject, type Router } from '../http';
import type { FakeCloudState } from '../state';

function parseQuery(raw: unknown): ServerQuery {
  const q = requireObject(raw, 'The query');
  for (const key of Object.keys(q)) {
    if (!['collection', 'where', 'orderBy', 'limit'].includes(key)) {
      throw refuse.badRequest(`Unknown query field ${key}.`, { field: `query.${key}` });
    }
  }
  if (!isCollectionPath(q.collection)) throw refuse.badRequest('The query needs a collection path.');
  const where: [string, QueryOp, unknown][] = [];
  if (q.where !== undefined) {
    if (!Array.isArray(q.where)) throw refuse.badRequest('The query’s where must be a list.');
    for (const w of q.where) {
      if (!Array.isArray(w) || w.length !== 3 || typeof w[0] !== 'string' || w[0] === '') {
        throw refuse.badRequest('Each filter must be [field, op, value].');
      }
      if (!QUERY_OPS.includes(w[1] as QueryOp)) throw refuse.badRequest(`Unknown operator ${String(w[1])}.`);
      where.push([w[0], w[1] as QueryOp, w[2]]);
    }
  }
  let orderBy: ServerQuery['orderBy'] = null;
  if (q.orderBy !== undefined) {
    const o = q.orderBy;
    if (!Array.isArray(o) || o.length !== 2 || typeof o[0] !== 'string' || o[0] === '' || !['asc', 'desc'].includes(o[1])) {
      throw refuse.badRequest('orderBy must be [field, "asc" | "desc"].');
    }
    orderBy = [o[0], o[1] as 'asc' | 'desc'];
  }
  let limit: number | null = null;
  if (q.limit !== undefined) {
    if (typeof q.limit !== 'number' || !Number.isInteger(q.limit) || q.limit < 0) {
      throw refuse.badRequest('limit must be a whole number, 0 or more.');
    }
    limit = q.limit;
  }
  return { collection: q.collection, where, orderBy, limit };
}

export function addReadRoutes(router: Router, state: FakeCloudState): void {
  router.add('POST', '/api/read', ({ body, user }) => {
    const uid = user!.uid;
    const email = user!.email;
    const b = requireObject(body);
    const hasGet = Object.prototype.hasOwnProperty.call(b, 'get');
    const hasQuery = Object.prototype.hasOwnProperty.call(b, 'query');
    if (hasGet === hasQuery) throw refuse.badRequest('Send either get or query.');

    if (hasGet) {
      if (!isDocumentPath(b.get)) throw refuse.badRequest('get needs a document path.');
      if (!mayRead(state.docs, b.get, uid, email, state.now())) throw refuse.denied();
      const data = state.docs.get(b.get);
      return { json: { doc: data === undefined ? null : { path: b.get, data } } };
    }

    const query = parseQuery(b.query);
    const rows = state.docs.query({ ...query, limit: null });
    if (rows.some((r) => !mayRead(state.docs, r.path, uid, email, state.now()))) throw refuse.denied();
    // Sub-collections of a vessel need the vessel even when they hold nothing yet.
    if (query.collection.includes('/') && !mayRead(state.docs, query.collection + '/_', uid)) throw refuse.denied();
    return { json: { docs: query.limit === null ? rows : rows.slice(0, query.limit) } };
  });
}
