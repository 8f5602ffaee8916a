// The page's cloud client end to end: the real identity client signs in against the
// identity emulator (QB_AUTH_EMULATOR, set by tests/run.d/30-cloud.sh), and the client
// calls the fake cloud with the emulator's token through the page's own fetch.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createUserWithEmailAndPassword, signInWithEmailAndPassword, signOut } from 'firebase/auth';

import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';

const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';

type CloudModule = typeof import('./cloud');

describe.skipIf(emulator === '')('cloud client against the identity emulator and the fake cloud', () => {
  let cloud: FakeCloud;
  let m: CloudModule;
  const uids: Record<string, string> = {};

  async function signInAs(name: string) {
    await signOut(m.identityClient());
    await signInWithEmailAndPassword(m.identityClient(), `${name}@example.com`, PASSWORD);
  }

  beforeAll(async () => {
    // Every run starts from an empty account list.
    const cleared = await fetch(`${emulator}/emulator/v1/projects/${PROJECT}/accounts`, { method: 'DELETE' });
    expect(cleared.ok).toBe(true);

    cloud = await startFakeCloud({ projectId: PROJECT });
    vi.stubEnv('VITE_QB_API_BASE', cloud.url);
    vi.stubEnv('VITE_FIREBASE_AUTH_EMULATOR', emulator);
    vi.stubEnv('VITE_FIREBASE_PROJECT_ID', PROJECT);
    vi.resetModules();
    m = await import('./cloud');
    // What the composition root does first: the identity client, and the cloud client's token.
    m.startIdentityClient();
    m.setDefaultIdTokenSource(m.currentIdToken);

    for (const name of ['olga', 'mona', 'xeno']) {
      const cred = await createUserWithEmailAndPassword(m.identityClient(), `${name}@example.com`, PASSWORD);
      uids[name] = cred.user.uid;
    }
    await signOut(m.identityClient());

    cloud.setDoc('vehicles/v1', {
      owner: uids.olga,
      allowedUsers: [uids.olga, uids.mona],
      members: { [uids.olga]: { role: 'coowner' }, [uids.mona]: { role: 'monitor' } },
      lt_vessel_name: 'Osprey',
    });
    cloud.setDoc('vehicles/v2', { owner: uids.xeno, allowedUsers: [uids.xeno], lt_vessel_name: 'Tern' });
    cloud.state.secretsOf('v1').devicePassword = 'Kq7mNp2x';
  });

  afterAll(async () => {
    if (m) await signOut(m.identityClient());
    await cloud?.close();
    vi.unstubAllEnvs();
  });

  it('the build settings point the client at the fake cloud and the emulator', () => {
    expect(m.DEFAULT_WORKER_URL).toBe(cloud.url);
    expect(m.identityPersistence).toBe('web');
  });

  it('reads a document and a query with the signed-in member’s token', async () => {
    await signInAs('mona');
    const vessel = await m.cloudGetDoc('vehicles/v1');
    expect(vessel.exists()).toBe(true);
    expect(vessel.data()?.lt_vessel_name).toBe('Osprey');

    const mine = await m.cloudQuery({
      collection: 'vehicles',
      where: [{ field: 'allowedUsers', op: 'array-contains', value: uids.mona }],
    });
    expect(mine.docs.map((d) => d.id)).toEqual(['v1']);
    expect(cloud.state.requests.at(-1)).toMatchObject({ path: '/api/read', uid: uids.mona, status: 200 });
  });

  it('writes the login record and reads it back as the user document', async () => {
    await signInAs('mona');
    expect((await m.cloudGetDoc(`users/${uids.mona}`)).exists()).toBe(false);
    await m.cloudWrite('/api/me', { lastLoginAt: 1767225600000, email: 'mona@example.com' }, 'PATCH');
    const me = await m.cloudGetDoc(`users/${uids.mona}`);
    expect(me.data()).toEqual({ lastLoginAt: 1767225600000, email: 'mona@example.com' });
  });

  it('a role the cloud refuses arrives as a 403 with the cloud’s code', async () => {
    await signInAs('mona');
    const refused = await m.cloudWrite('/api/devicepw?vid=v1', undefined, 'GET').catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(m.CloudWriteError);
    expect(refused).toMatchObject({ status: 403, code: 'forbidden_role', path: '/api/devicepw?vid=v1' });

    await expect(m.cloudGetDoc('vehicles/v2')).rejects.toMatchObject({ status: 403, code: 'permission-denied' });

    await signInAs('olga');
    await expect(m.cloudWrite('/api/devicepw?vid=v1', undefined, 'GET')).resolves.toEqual({ password: 'Kq7mNp2x' });
  });

  it('a proxy’s HTML error page is a malformed error, not a crash', async () => {
    await signInAs('olga');
    cloud.fail({ path: '/api/read', html: true, status: 502 });
    await expect(m.cloudGetDoc('vehicles/v1')).rejects.toMatchObject({
      code: m.CLIENT_CODES.malformedError,
      status: 502,
      message: 'The server refused this (HTTP 502).',
    });
  });

  it('signed out, nothing is sent', async () => {
    await signOut(m.identityClient());
    const before = cloud.state.requests.length;
    await expect(m.cloudGetDoc('vehicles/v1')).rejects.toMatchObject({ code: m.CLIENT_CODES.noAuth, status: 0 });
    expect(cloud.state.requests.length).toBe(before);
  });
});
