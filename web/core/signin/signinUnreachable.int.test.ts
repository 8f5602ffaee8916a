// The e-mail form against an identity service that cannot be reached: the real identity
// client pointed at a loopback port with no listener (its own file, so the client is not
// the one the emulator tests set up). Run by tests/run.d/30-cloud.sh.

import { afterAll, describe, expect, it, vi } from 'vitest';

import { MemoryStorage } from '../base/webStorage';

const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';

describe.skipIf(emulator === '')('sign-in when the identity service cannot be reached', () => {
  afterAll(() => {
    vi.unstubAllEnvs();
  });

  it('says there is no connection, in the form’s words', async () => {
    // Port 9 on loopback has no listener, so every request is refused at once.
    vi.stubEnv('VITE_FIREBASE_AUTH_EMULATOR', 'http://127.0.0.1:9');
    vi.stubEnv('VITE_FIREBASE_PROJECT_ID', PROJECT);
    vi.resetModules();
    const ops = await import('./identityOps');
    const flow = await import('./signInFlow');
    const r = await flow.submitEmailForm({ mode: 'signin', email: 'nora@example.com', password: PASSWORD, agreed: false }, null, {
      ops: ops.firebaseIdentityOps(),
      session: new MemoryStorage(),
      web: new MemoryStorage(),
      now: () => Date.now(),
      platform: { kind: 'browser' },
      sendSignupCode: async () => ({ ok: true }),
      isTestDomain: () => false,
    });
    expect(r.line).toBe('No connection. Check your network and try again.');
  });
});
