import { describe, expect, it, vi } from 'vitest';

import { CloudWriteError, type CloudCallOptions } from '../cloud/cloudClient';
import { runAccountDeletion, type AccountDeletionSteps } from './accountDeletion';
import { APPLE_REVOKE_UNSUPPORTED } from './appleRevocation';
import {
  DELETION_TEXTS,
  DRY_RUN_ANSWER,
  classifyAccountVessels,
  deleteVehicleViaRoute,
  removeVessel,
  vesselDeletionKind,
  type RemoveVesselOptions,
} from './deletion';

const refusal = (code: string, status: number) => new CloudWriteError(code, { code, status, path: '/x' });

function worker(answer: { delete?: unknown; leave?: unknown } = {}) {
  const calls: string[] = [];
  const run = (what: 'delete' | 'leave') => async (vid: string) => {
    calls.push(`${what} ${vid}`);
    const a = answer[what];
    if (a instanceof Error) throw a;
  };
  return { calls, deps: { deleteVehicleOnWorker: run('delete'), leaveVehicleOnWorker: run('leave') } };
}

const opts = (w: ReturnType<typeof worker>, more: Partial<RemoveVesselOptions> = {}): RemoveVesselOptions => ({
  hubServed: false,
  cloudListLoaded: true,
  worker: w.deps,
  webAppHost: 'app.quaybright.test',
  ...more,
});

describe('vesselDeletionKind', () => {
  it.each([
    { doc: { allowedUsers: ['u'] }, want: 'delete' },
    { doc: { members: { u: { role: 'coowner' } } }, want: 'delete' },
    { doc: { allowedUsers: ['u'], members: { o: {} } }, want: 'leave' },
    { doc: { allowedUsers: [] }, want: 'leave' },
    { doc: {}, want: 'leave' },
    { doc: null, want: 'leave' },
  ])('$doc → $want', ({ doc, want }) => expect(vesselDeletionKind(doc, 'u')).toBe(want));
});

describe('removeVessel', () => {
  it.each([
    { name: 'only on this device', vid: 'v1', doc: null, more: {}, done: true, calls: [] },
    { name: 'unknown, list not loaded: left', vid: 'v1', doc: null, more: { cloudListLoaded: false }, done: true, calls: ['leave v1'] },
    { name: 'the demo vessel', vid: 'demo-vehicle', doc: null, more: {}, done: false, error: DELETION_TEXTS.demo, calls: [] },
    { name: 'solely the user’s', vid: 'v1', doc: { owner: 'u', allowedUsers: ['u'] }, more: {}, done: true, calls: ['delete v1'] },
    { name: 'another member aboard', vid: 'v1', doc: { owner: 'o', allowedUsers: ['o', 'u'] }, more: {}, done: true, calls: ['leave v1'] },
    { name: 'the owner with crew', vid: 'v1', doc: { owner: 'u', allowedUsers: ['u', 'c'] }, more: {}, done: false, error: DELETION_TEXTS.ownerWithCrew, calls: [] },
    {
      name: 'a hub-served copy',
      vid: 'v1',
      doc: { allowedUsers: ['u'] },
      more: { hubServed: true },
      done: false,
      error: "Deleting a vessel can't be done from the hub's copy of the app. Use the online app at app.quaybright.test.",
      calls: [],
    },
  ])('$name', async ({ vid, doc, more, done, error, calls }) => {
    const w = worker();
    const r = await removeVessel(vid, doc, 'u', opts(w, more));
    expect(r.done).toBe(done);
    if (error) expect(r.errors).toEqual([error]);
    expect(w.calls).toEqual(calls);
  });

  it.each([
    { name: 'a leave answered 404 not_found is done', doc: { allowedUsers: ['o', 'u'] }, answer: { leave: refusal('not_found', 404) }, done: true, error: null },
    { name: 'forbidden_role reads as the owner sentence', doc: { allowedUsers: ['o', 'u'] }, answer: { leave: refusal('forbidden_role', 403) }, done: false, error: DELETION_TEXTS.ownerWithCrew },
    { name: 'precondition_failed', doc: { allowedUsers: ['u'] }, answer: { delete: refusal('precondition_failed', 412) }, done: false, error: DELETION_TEXTS.someoneAboard },
    { name: 'incomplete', doc: { allowedUsers: ['u'] }, answer: { delete: refusal('incomplete', 500) }, done: false, error: DELETION_TEXTS.incomplete },
  ])('$name', async ({ doc, answer, done, error }) => {
    const r = await removeVessel('v1', doc, 'u', opts(worker(answer)));
    expect(r.done).toBe(done);
    expect(r.errors).toEqual(error ? [error] : []);
  });
});

describe('the confirming DELETE', () => {
  const cloud = (status: number, text: string): CloudCallOptions & { urls: string[] } => {
    const urls: string[] = [];
    return {
      urls,
      getIdToken: () => 'token',
      fetchFn: async (url) => {
        urls.push(url);
        return { status, text: async () => text };
      },
    };
  };

  it.each([
    { status: 204, text: '' },
    { status: 200, text: '{}' },
    { status: 200, text: '{"dryRun":true,"wouldDelete":["v1"]}' },
  ])('answered $status $text fails with the dry-run code', async ({ status, text }) => {
    const c = cloud(status, text);
    await expect(deleteVehicleViaRoute('v1', c)).rejects.toMatchObject({ code: DRY_RUN_ANSWER, message: DELETION_TEXTS.dryRunAnswer });
    expect(c.urls[0]).toMatch(/\/api\/vehicles\/v1\?dryRun=false$/);
  });

  it('answered {dryRun: false} is a deletion', async () => {
    await expect(deleteVehicleViaRoute('v1', cloud(200, '{"dryRun":false}'))).resolves.toEqual({ dryRun: false });
  });
});

describe('the account’s vessels', () => {
  it('are sorted into deleted, owned with others aboard, and left', () => {
    const r = classifyAccountVessels(
      [
        { id: 'v3', data: { allowedUsers: ['u'] } },
        { id: 'v2', data: { owner: 'u', allowedUsers: ['u', 'b', 'a'], members: { a: { email: 'zed@x.test' }, b: { email: 'amy@x.test' } }, lt_vessel_name: 'Osprey' } },
        { id: 'v1', data: { owner: 'o', allowedUsers: ['o', 'u'] } },
        { id: 'v0', data: { allowedUsers: ['u'] } },
      ],
      'u',
    );
    expect(r).toEqual({ toDelete: ['v0', 'v3'], ownedShared: [{ id: 'v2', name: 'Osprey', members: ['amy@x.test', 'zed@x.test'] }], toLeave: ['v1'] });
  });
});

function steps(more: Partial<AccountDeletionSteps> = {}) {
  const log: string[] = [];
  const s: AccountDeletionSteps = {
    hasApple: false,
    appleSupported: false,
    appleSignIn: vi.fn(async () => 'apple-token'),
    revokeApple: vi.fn(async () => log.push('revoke')),
    deleteAccountData: vi.fn(async () => log.push('data')),
    deleteIdentityUser: vi.fn(async () => log.push('identity')),
    clearStorage: () => log.push('clear'),
    signOut: vi.fn(async () => log.push('signout')),
    reload: () => log.push('reload'),
    ...more,
  };
  return { s, log };
}

describe('account deletion', () => {
  it('runs every step and reloads', async () => {
    const { s, log } = steps();
    expect(await runAccountDeletion(s)).toEqual({ kind: 'reloaded' });
    expect(log).toEqual(['data', 'identity', 'clear', 'reload']);
  });

  it('a cancelled Apple confirmation deletes nothing', async () => {
    const { s, log } = steps({ hasApple: true, appleSupported: true, appleSignIn: async () => Promise.reject({ code: '1001' }) });
    expect(await runAccountDeletion(s)).toEqual({ kind: 'stopped', message: 'Nothing was deleted — the Apple confirmation was cancelled.' });
    expect(log).toEqual([]);
  });

  it('on the desktop the Apple step is skipped, the deletion goes on, and the outcome says so', async () => {
    const { s, log } = steps({ hasApple: true, appleSupported: undefined });
    const r = await runAccountDeletion(s);
    expect(log).toEqual(['data', 'identity', 'clear']);
    expect(r.kind).toBe('finished');
    expect((r as { message: string }).message).toContain(`(${APPLE_REVOKE_UNSUPPORTED})`);
  });

  it.each([
    { code: 'incomplete', text: "Your data was only partly deleted, so your account was NOT removed — you're still signed in." },
    { code: 'precondition_failed', text: "Nothing was deleted. You own a vessel that other people are still aboard, so your account can't be deleted yet." },
    { code: 'qb_client_unreachable', text: "Couldn't delete your data, so your account was NOT removed — you're still signed in. Please retry. (qb_client_unreachable)" },
  ])('a data deletion refused with $code stops there, signed in', async ({ code, text }) => {
    const { s, log } = steps({ deleteAccountData: async () => Promise.reject(refusal(code, 500)) });
    const r = await runAccountDeletion(s);
    expect(r.kind).toBe('stopped');
    expect((r as { message: string }).message).toContain(text);
    expect(log).toEqual([]);
  });

  it('an identity that needs a recent sign-in: storage cleared, signed out, and told to sign in again', async () => {
    const { s, log } = steps({ deleteIdentityUser: async () => Promise.reject(new Error('auth/requires-recent-login')) });
    const r = await runAccountDeletion(s);
    expect(log).toEqual(['data', 'clear', 'signout']);
    expect(r).toEqual({
      kind: 'finished',
      message: 'Your data was deleted, but finishing account removal needs a recent sign-in. Please sign in again and retry. (auth: auth/requires-recent-login)',
    });
  });
});
