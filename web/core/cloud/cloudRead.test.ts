import { describe, expect, it } from 'vitest';

import { CLIENT_CODES, CloudWriteError, type CloudFetch } from './cloudClient';
import { cloudGetDoc, cloudQuery } from './cloudRead';

function server(answer: unknown, status = 200): { fetchFn: CloudFetch; bodies: unknown[] } {
  const bodies: unknown[] = [];
  const fetchFn: CloudFetch = async (_url, init) => {
    bodies.push(JSON.parse(String(init.body)));
    return { status, text: async () => (typeof answer === 'string' ? answer : JSON.stringify(answer)) };
  };
  return { fetchFn, bodies };
}

const getIdToken = () => 'tok';

async function malformed(p: Promise<unknown>): Promise<void> {
  const e = await p.then(
    () => null,
    (x: unknown) => x,
  );
  expect(e).toBeInstanceOf(CloudWriteError);
  expect(e).toMatchObject({ code: CLIENT_CODES.malformedBody, status: 200, path: '/api/read' });
}

describe('cloudGetDoc', () => {
  it('asks for the path and answers the document', async () => {
    const { fetchFn, bodies } = server({ doc: { path: 'vehicles/v1', data: { lt_vessel_name: 'Osprey' } } });
    const snap = await cloudGetDoc('vehicles/v1', { fetchFn, getIdToken });
    expect(bodies).toEqual([{ get: 'vehicles/v1' }]);
    expect(snap.id).toBe('v1');
    expect(snap.ref.path).toBe('vehicles/v1');
    expect(snap.exists()).toBe(true);
    expect(snap.data()).toEqual({ lt_vessel_name: 'Osprey' });
  });

  it('doc null is a missing document, not an error', async () => {
    const { fetchFn } = server({ doc: null });
    const snap = await cloudGetDoc('users/u1', { fetchFn, getIdToken });
    expect(snap.exists()).toBe(false);
    expect(snap.data()).toBeUndefined();
    expect(snap.id).toBe('u1');
  });

  it.each([
    { name: 'another document’s path', answer: { doc: { path: 'vehicles/v2', data: {} } } },
    { name: 'no doc field', answer: { docs: [] } },
    { name: 'an answer that is a list', answer: [{ path: 'vehicles/v1', data: {} }] },
    { name: 'an empty path', answer: { doc: { path: '', data: {} } } },
    { name: 'data that is a list', answer: { doc: { path: 'vehicles/v1', data: [1] } } },
    { name: 'data null', answer: { doc: { path: 'vehicles/v1', data: null } } },
    { name: 'no data', answer: { doc: { path: 'vehicles/v1' } } },
    { name: 'doc as text', answer: { doc: 'vehicles/v1' } },
  ])('refuses $name', async ({ answer }) => {
    const { fetchFn } = server(answer);
    await malformed(cloudGetDoc('vehicles/v1', { fetchFn, getIdToken }));
  });

  it('passes the server’s refusal through with its code', async () => {
    const { fetchFn } = server({ code: 'permission-denied', error: 'You are not on this vessel.' }, 403);
    await expect(cloudGetDoc('vehicles/v9', { fetchFn, getIdToken })).rejects.toMatchObject({
      code: 'permission-denied',
      status: 403,
      message: 'You are not on this vessel.',
    });
  });
});

describe('cloudQuery', () => {
  it.each([
    { name: 'collection only', query: { collection: 'vehicles' }, want: { query: { collection: 'vehicles' } } },
    {
      name: 'an empty where is left out; dir defaults to asc',
      query: { collection: 'vehicles', where: [], orderBy: { field: 'createdAt' } },
      want: { query: { collection: 'vehicles', orderBy: ['createdAt', 'asc'] } },
    },
    {
      name: 'filters as triples, limit 0 kept',
      query: {
        collection: 'vehicles/v1/alarmEpisodes',
        where: [
          { field: 'state', op: '==', value: 'open' },
          { field: 'meta.level', op: '>=', value: 2 },
        ],
        orderBy: { field: 'startedAt', dir: 'desc' as const },
        limit: 0,
      },
      want: {
        query: {
          collection: 'vehicles/v1/alarmEpisodes',
          where: [
            ['state', '==', 'open'],
            ['meta.level', '>=', 2],
          ],
          orderBy: ['startedAt', 'desc'],
          limit: 0,
        },
      },
    },
  ])('request body: $name', async ({ query, want }) => {
    const { fetchFn, bodies } = server({ docs: [] });
    await cloudQuery(query, { fetchFn, getIdToken });
    expect(bodies).toEqual([want]);
  });

  it('keeps the server’s order and is never partial', async () => {
    const { fetchFn } = server({
      docs: [
        { path: 'vehicles/b', data: { n: 1 } },
        { path: 'vehicles/a', data: { n: 2 } },
      ],
    });
    const snap = await cloudQuery({ collection: 'vehicles' }, { fetchFn, getIdToken });
    expect(snap.docs.map((d) => d.id)).toEqual(['b', 'a']);
    expect(snap).toMatchObject({ size: 2, empty: false, partial: false });
    const seen: string[] = [];
    snap.forEach((d) => seen.push(d.ref.path));
    expect(seen).toEqual(['vehicles/b', 'vehicles/a']);
  });

  it.each([
    { name: 'an alarm episode below a vessel', docs: [{ path: 'vehicles/v1/alarmEpisodes/e1', data: {} }] },
    { name: 'a document of another collection', docs: [{ path: 'users/u1', data: {} }] },
    { name: 'a collection that only shares the prefix', docs: [{ path: 'vehiclesX/v1', data: {} }] },
    { name: 'the collection itself', docs: [{ path: 'vehicles/', data: {} }] },
    { name: 'data that is not an object', docs: [{ path: 'vehicles/v1', data: 'x' }] },
    { name: 'a path that is not text', docs: [{ path: 7, data: {} }] },
    { name: 'one bad element among good ones', docs: [{ path: 'vehicles/v1', data: {} }, null] },
  ])('refuses $name', async ({ docs }) => {
    const { fetchFn } = server({ docs });
    await malformed(cloudQuery({ collection: 'vehicles' }, { fetchFn, getIdToken }));
  });

  it.each([{ answer: {} }, { answer: { docs: {} } }, { answer: 'null' }])(
    'refuses an answer without a docs list: $answer',
    async ({ answer }) => {
      const { fetchFn } = server(answer);
      const e = await cloudQuery({ collection: 'vehicles' }, { fetchFn, getIdToken }).catch((x: unknown) => x);
      expect(e).toBeInstanceOf(CloudWriteError);
      expect((e as CloudWriteError).code).toBe(CLIENT_CODES.malformedBody);
    },
  );
});
