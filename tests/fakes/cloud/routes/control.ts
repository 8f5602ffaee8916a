// Control routes for tests that drive the fake from another process (a browser test, a
// development run): seed documents, inject faults, read what was asked, start over. Only
// served when the fake is started with `control`; they need no token.

import { isDocumentPath, isRecord } from '../documents';
import { refuse, requireObject, type Router } from '../http';
import type { FakeCloudState, Fault } from '../state';

export function addControlRoutes(router: Router, state: FakeCloudState): void {
  const open = { auth: false };

  router.add(
    'PUT',
    '/__fake/doc',
    ({ body }) => {
      const b = requireObject(body);
      if (!isDocumentPath(b.path) || !isRecord(b.data)) throw refuse.badRequest('Send {path, data}.');
      state.docs.set(b.path, b.data);
      return { json: { ok: true } };
    },
    open,
  );

  router.add(
    'GET',
    '/__fake/doc',
    ({ query }) => {
      const path = query.get('path') ?? '';
      return { json: { doc: state.docs.get(path) ?? null } };
    },
    open,
  );

  router.add(
    'POST',
    '/__fake/fault',
    ({ body }) => {
      const f = requireObject(body) as Fault;
      // JSON has no Infinity: a negative count means "every request".
      state.addFault({ ...f, times: typeof f.times === 'number' && f.times < 0 ? Infinity : f.times });
      return { json: { ok: true } };
    },
    open,
  );

  router.add('GET', '/__fake/requests', () => ({ json: { requests: state.requests } }), open);

  router.add(
    'POST',
    '/__fake/reset',
    () => {
      state.reset();
      return { json: { ok: true } };
    },
    open,
  );
}
