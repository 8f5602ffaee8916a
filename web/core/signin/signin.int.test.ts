// Sign-in end to end with the real identity client against the identity emulator
// (QB_AUTH_EMULATOR, set by tests/run.d/30-cloud.sh) and the fake cloud's account-mail
// routes: an e-mail sign-up held until its code is confirmed, a password reset and an
// e-mail verification completed from the emulator's out-of-band codes, and Google on the
// desktop through the fake loopback plug-in (new account discarded, pending link).

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUserWithEmailAndPassword, signInWithEmailAndPassword, signOut, type User } from 'firebase/auth';

import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { addVerifyRoutes, emulatorOobCodes, type VerifyOutbox } from '../../../tests/fakes/cloud/verifyRoutes';
import { MemoryStorage } from '../base/webStorage';
import { idTokenPayload } from './oauthLoopback';
import { fakeIdToken, FakeLoopback } from './testing/fakeLoopback';

const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';

type Modules = {
  cloud: typeof import('../cloud/cloud');
  ops: typeof import('./identityOps');
  flow: typeof import('./signInFlow');
  reset: typeof import('./passwordReset');
  action: typeof import('./emailActionLink');
  verify: typeof import('./verifyContact');
  hold: typeof import('./emailVerification');
  signupCode: typeof import('./signupCode');
  state: typeof import('./federatedState');
};

describe.skipIf(emulator === '')('sign-in against the identity emulator and the fake cloud', () => {
  let cloud: FakeCloud;
  let outbox: VerifyOutbox;
  let m: Modules;
  let session: MemoryStorage;
  let web: MemoryStorage;

  async function accountExists(email: string): Promise<boolean> {
    const res = await fetch(`${emulator}/identitytoolkit.googleapis.com/v1/projects/${PROJECT}/accounts:lookup`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer owner' },
      body: JSON.stringify({ email: [email] }),
    });
    const body = (await res.json()) as { users?: unknown[] };
    return (body.users ?? []).length > 0;
  }

  function deps(over: Partial<import('./signInFlow').FlowDeps> = {}): import('./signInFlow').FlowDeps {
    return {
      ops: m.ops.firebaseIdentityOps(),
      session,
      web,
      now: () => Date.now(),
      platform: { kind: 'browser' },
      sendSignupCode: () => m.verify.verifyStart('email'),
      isTestDomain: () => false,
      ...over,
    };
  }

  beforeAll(async () => {
    const cleared = await fetch(`${emulator}/emulator/v1/projects/${PROJECT}/accounts`, { method: 'DELETE' });
    expect(cleared.ok).toBe(true);
    cloud = await startFakeCloud({ projectId: PROJECT });
    outbox = addVerifyRoutes(cloud, { emulatorUrl: emulator, projectId: PROJECT });
    vi.stubEnv('VITE_QB_API_BASE', cloud.url);
    vi.stubEnv('VITE_FIREBASE_AUTH_EMULATOR', emulator);
    vi.stubEnv('VITE_FIREBASE_PROJECT_ID', PROJECT);
    vi.resetModules();
    m = {
      cloud: await import('../cloud/cloud'),
      ops: await import('./identityOps'),
      flow: await import('./signInFlow'),
      reset: await import('./passwordReset'),
      action: await import('./emailActionLink'),
      verify: await import('./verifyContact'),
      hold: await import('./emailVerification'),
      signupCode: await import('./signupCode'),
      state: await import('./federatedState'),
    };
    // What the composition root does first: the identity client, and the cloud client's token.
    m.cloud.startIdentityClient();
    m.cloud.setDefaultIdTokenSource(m.cloud.currentIdToken);
  });

  beforeEach(async () => {
    session = new MemoryStorage();
    web = new MemoryStorage();
    await signOut(m.cloud.identityClient());
  });

  afterAll(async () => {
    if (m) await signOut(m.cloud.identityClient());
    await cloud?.close();
    vi.unstubAllEnvs();
  });

  it('a new e-mail account is held until the code sent at sign-up is confirmed', async () => {
    const r = await m.flow.submitEmailForm({ mode: 'signup', email: 'nora@example.com', password: PASSWORD, agreed: true }, null, deps());
    expect(r.line).toBeNull();
    // The code went out, so nothing is left for the panel to send on its own.
    expect(session.getItem(m.signupCode.SIGNUP_CODE_KEY)).toBeNull();
    const user = m.cloud.identityClient().currentUser as User;
    expect(m.hold.needsEmailVerification(user)).toBe(true);

    const code = outbox.lastCodeFor('nora@example.com');
    expect(code).toMatch(/^\d{6}$/);
    const wrong = await m.verify.verifyConfirm('email', code === '000000' ? '111111' : '000000');
    expect(wrong).toMatchObject({ ok: false, reached: true, error: 'mismatch' });
    expect(m.hold.confirmErrorText(wrong.ok ? '' : wrong.error)).toBe("That code doesn't match — check it and try again.");

    await expect(m.verify.verifyConfirm('email', ` ${code} `)).resolves.toMatchObject({ ok: true });
    await user.reload();
    expect(m.hold.needsEmailVerification(m.cloud.identityClient().currentUser)).toBe(false);
    // A fresh token carries the verified address to the cloud.
    expect(idTokenPayload(await user.getIdToken(true))?.email_verified).toBe(true);

    // The code is spent.
    await expect(m.verify.verifyConfirm('email', code as string)).resolves.toMatchObject({ ok: false, error: 'no_code' });
  });

  it('a refused sign-up code leaves its reason for the confirmation panel', async () => {
    cloud.fail({ path: '/api/verify/start', status: 503, json: { error: 'Mail is resting.' } });
    await m.flow.submitEmailForm({ mode: 'signup', email: 'otto@example.com', password: PASSWORD, agreed: true }, null, deps());
    expect(m.signupCode.takeSignupCodeMark(session)).toEqual({ kind: 'failed', reason: 'Mail is resting.' });
  });

  it('a password reset completes through the action screen’s steps with the emulator’s code', async () => {
    await createUserWithEmailAndPassword(m.cloud.identityClient(), 'pia@example.com', PASSWORD);
    await signOut(m.cloud.identityClient());

    await expect(m.reset.requestPasswordReset('pia@example.com')).resolves.toEqual({ ok: true });
    // An address without an account gets the same answer, so the form tells nobody who has one.
    await expect(m.reset.requestPasswordReset('nobody-here@example.com')).resolves.toEqual({ ok: true });
    expect(outbox.resetRequests).toEqual(['pia@example.com', 'nobody-here@example.com']);

    const codes = (await emulatorOobCodes(emulator, PROJECT, 'pia@example.com')).filter((c) => c.requestType === 'PASSWORD_RESET');
    const link = new URL(codes.at(-1)!.oobLink);
    const request = m.action.parseEmailActionLink(link.search);
    expect(request).toMatchObject({ mode: 'resetPassword' });

    const ops = m.ops.firebaseEmailActionOps();
    await expect(m.action.openEmailAction(request!, ops)).resolves.toEqual({ kind: 'form', email: 'pia@example.com' });
    await expect(m.action.completePasswordReset(request!, 'new-tide-88', ops)).resolves.toEqual({
      kind: 'done',
      message: 'Password updated. You can sign in with it now.',
    });
    await expect(signInWithEmailAndPassword(m.cloud.identityClient(), 'pia@example.com', 'new-tide-88')).resolves.toBeTruthy();
    await signOut(m.cloud.identityClient());
    await expect(signInWithEmailAndPassword(m.cloud.identityClient(), 'pia@example.com', PASSWORD)).rejects.toMatchObject({
      code: expect.stringMatching(/wrong-password|invalid-credential/),
    });

    // The link works once.
    await expect(m.action.openEmailAction(request!, ops)).resolves.toMatchObject({ kind: 'error' });
  });

  it('an e-mail verification link confirms the address', async () => {
    const cred = await createUserWithEmailAndPassword(m.cloud.identityClient(), 'vera@example.com', PASSWORD);
    const sent = await fetch(`${emulator}/identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=fake-api-key`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ requestType: 'VERIFY_EMAIL', idToken: await cred.user.getIdToken() }),
    });
    expect(sent.ok).toBe(true);
    const codes = await emulatorOobCodes(emulator, PROJECT, 'vera@example.com');
    const request = m.action.parseEmailActionLink(new URL(codes.at(-1)!.oobLink).search);
    await expect(m.action.openEmailAction(request!, m.ops.firebaseEmailActionOps())).resolves.toEqual({
      kind: 'done',
      message: 'Your email address is confirmed. You can close this page and sign in.',
    });
    await cred.user.reload();
    expect(cred.user.emailVerified).toBe(true);
  });

  it.each([
    { name: 'a wrong password', mode: 'signin', email: 'wanda@example.com', password: 'not-her-password', want: 'That password is not right. Try again, or choose "Forgot your password?" to set a new one.' },
    { name: 'an unknown address', mode: 'signin', email: 'nobody@example.com', password: PASSWORD, want: 'No account found for that email. Choose "Need an account? Sign Up" to create one.' },
    { name: 'an address already taken', mode: 'signup', email: 'wanda@example.com', password: PASSWORD, want: 'An account already exists for that email. Switch to Sign In.' },
    { name: 'a malformed address', mode: 'signup', email: 'wanda-at-example', password: PASSWORD, want: 'That does not look like an email address.' },
    { name: 'a short password', mode: 'signup', email: 'walt@example.com', password: 'abc', want: 'Password should be at least 6 characters.' },
  ] as const)('the emulator refusing $name reads as the form’s own sentence', async ({ mode, email, password, want }) => {
    if (!(await accountExists('wanda@example.com'))) {
      await createUserWithEmailAndPassword(m.cloud.auth, 'wanda@example.com', PASSWORD);
      await signOut(m.cloud.auth);
    }
    const r = await m.flow.submitEmailForm({ mode, email, password, agreed: true }, null, deps());
    expect(r.line).toBe(want);
    expect(m.cloud.auth.currentUser).toBeNull();
  });

  describe('Google on the desktop', () => {
    function desktop(loop: FakeLoopback) {
      return deps({ platform: { kind: 'desktop', bridge: () => loop.bridge() } });
    }

    /** Google's page: the loopback address with a token for `claims`, nonce and state as sent. */
    function googleAs(claims: Record<string, unknown>) {
      return new FakeLoopback((url) => {
        const token = fakeIdToken({ iss: 'https://accounts.google.com', ...claims, nonce: url.searchParams.get('nonce') });
        return `${url.searchParams.get('redirect_uri')}#id_token=${token}&state=${url.searchParams.get('state')}`;
      });
    }

    it('a new account waits for confirmation, and "Cancel" deletes it', async () => {
      const loop = googleAs({ sub: 'g-gina', email: 'gina@example.com', email_verified: true });
      const d = desktop(loop);
      const r = await m.flow.runFederatedSignIn('Google', null, d);
      expect(loop.released()).toBe(true);
      expect(r.confirm?.user.email).toBe('gina@example.com');
      const uid = m.cloud.identityClient().currentUser?.uid as string;
      expect(m.state.isUnconfirmedSignup(web, uid)).toBe(true);
      expect(m.state.isFederatedSigninPending(session, Date.now())).toBe(true);
      expect(await accountExists('gina@example.com')).toBe(true);

      const discarded = await m.flow.discardNewAccount(r.confirm!.user, d);
      expect(discarded.line).toBe('No account was created. Check which Google account you are signed into and try again.');
      expect(await accountExists('gina@example.com')).toBe(false);
      expect(m.cloud.identityClient().currentUser).toBeNull();
      expect(m.state.isFederatedSigninPending(session, Date.now())).toBe(false);
    });

    it('an answer that does not carry the state back signs nobody in', async () => {
      const loop = new FakeLoopback((url) => {
        const token = fakeIdToken({ sub: 'g-eve', email: 'eve@example.com', nonce: url.searchParams.get('nonce') });
        return `http://127.0.0.1:14205/#id_token=${token}&state=forged`;
      });
      const r = await m.flow.runFederatedSignIn('Google', null, desktop(loop));
      expect(r.line).toBe('This sign-in did not match the one that was started. Please try again.');
      expect(loop.released()).toBe(true);
      expect(m.cloud.identityClient().currentUser).toBeNull();
      expect(await accountExists('eve@example.com')).toBe(false);
    });

    it('meeting a password account offers the link, and signing in with the password connects Google', async () => {
      await createUserWithEmailAndPassword(m.cloud.identityClient(), 'lena@example.com', PASSWORD);
      await signOut(m.cloud.identityClient());

      // An unverified Google address may not take over the password account.
      const loop = googleAs({ sub: 'g-lena', email: 'Lena@Example.com', email_verified: false });
      const offered = await m.flow.runFederatedSignIn('Google', null, desktop(loop));
      expect(offered.pendingLink).toMatchObject({ provider: 'Google', email: 'lena@example.com' });

      const r = await m.flow.submitEmailForm(
        { mode: 'signin', email: 'lena@example.com', password: PASSWORD, agreed: false },
        offered.pendingLink!,
        deps(),
      );
      expect(r).toEqual({ line: null, pendingLink: null });
      await m.cloud.identityClient().currentUser?.reload();
      expect(m.cloud.identityClient().currentUser?.providerData.map((p) => p.providerId).sort()).toEqual(['google.com', 'password']);
    });

    it('signing in with another address connects nothing and says so', async () => {
      await createUserWithEmailAndPassword(m.cloud.identityClient(), 'ines@example.com', PASSWORD);
      await createUserWithEmailAndPassword(m.cloud.identityClient(), 'ivan@example.com', PASSWORD);
      await signOut(m.cloud.identityClient());
      const offered = await m.flow.runFederatedSignIn(
        'Google',
        null,
        desktop(googleAs({ sub: 'g-ines', email: 'ines@example.com', email_verified: false })),
      );
      expect(offered.pendingLink).toBeTruthy();

      const r = await m.flow.submitEmailForm(
        { mode: 'signin', email: 'ivan@example.com', password: PASSWORD, agreed: false },
        offered.pendingLink!,
        deps(),
      );
      expect(r.line).toBe(
        'You are signed in, but this is not the account the Google sign-in was for (ines@example.com), so nothing was connected.',
      );
      expect(m.cloud.identityClient().currentUser?.providerData.map((p) => p.providerId)).toEqual(['password']);
    });
  });
});
