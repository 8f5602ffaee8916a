// The identity emulator answers each kind of call slowly the first time it sees it (on a
// loaded machine 25-30 s, against 2 s after), and the identity client in the page gives up
// on a call after 30 s with "auth/network-request-failed". A run's first sign-in could then
// fail for no fault of the page. Once the emulator answers, this makes each call the page
// and the tests make once, on a throw-away account, and removes every account after it.
//
// Run as `tsx tests/fakes/identityWarmup.ts <emulator url> [project]`, or import it.

import { pathToFileURL } from 'node:url';

import { unsignedCustomToken } from './customToken';

const KEY = 'warm-up';

export async function warmIdentityEmulator(base: string, project = 'demo-quaybright'): Promise<void> {
  const call = async (path: string, body: unknown, admin = false): Promise<Record<string, unknown>> => {
    const res = await fetch(`${base}/identitytoolkit.googleapis.com/v1/${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(admin ? { Authorization: 'Bearer owner' } : {}) },
      body: JSON.stringify(body),
    });
    const json = (await res.json()) as Record<string, unknown>;
    if (!res.ok) throw new Error(`the identity emulator refused ${path} while warming up: ${JSON.stringify(json)}`);
    return json;
  };
  const codes = async (): Promise<{ email: string; requestType: string; oobCode: string }[]> => {
    const res = await fetch(`${base}/emulator/v1/projects/${project}/oobCodes`);
    const json = (await res.json()) as { oobCodes?: { email: string; requestType: string; oobCode: string }[] };
    return json.oobCodes ?? [];
  };
  const email = `warm-up-${process.pid}@example.com`;
  const password = 'warm-up-password-1';

  const made = await call(`accounts:signUp?key=${KEY}`, { email, password, returnSecureToken: true });
  const uid = String(made.localId);
  await call(`accounts:createAuthUri?key=${KEY}`, { identifier: email, continueUri: 'http://127.0.0.1/' });
  const signed = await call(`accounts:signInWithPassword?key=${KEY}`, { email, password, returnSecureToken: true });
  const idToken = String(signed.idToken);
  await call(`accounts:lookup?key=${KEY}`, { idToken });
  // A hub's copy of the page signs in with the custom token the cloud hands it.
  await call(`accounts:signInWithCustomToken?key=${KEY}`, { token: unsignedCustomToken(project, uid, Date.now()), returnSecureToken: true });
  const token = await fetch(`${base}/securetoken.googleapis.com/v1/token?key=${KEY}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ grant_type: 'refresh_token', refresh_token: String(signed.refreshToken) }).toString(),
  });
  if (!token.ok) throw new Error(`the identity emulator refused a token refresh while warming up (${token.status})`);

  await call(`accounts:sendOobCode?key=${KEY}`, { requestType: 'VERIFY_EMAIL', idToken });
  await call(`accounts:sendOobCode?key=${KEY}`, { requestType: 'PASSWORD_RESET', email });
  const mine = (await codes()).filter((c) => c.email === email);
  const verify = mine.find((c) => c.requestType === 'VERIFY_EMAIL');
  const reset = mine.find((c) => c.requestType === 'PASSWORD_RESET');
  if (verify) await call(`accounts:update?key=${KEY}`, { oobCode: verify.oobCode });
  if (reset) {
    await call(`accounts:resetPassword?key=${KEY}`, { oobCode: reset.oobCode });
    await call(`accounts:resetPassword?key=${KEY}`, { oobCode: reset.oobCode, newPassword: `${password}x` });
  }
  const again = await call(`accounts:signInWithPassword?key=${KEY}`, { email, password: `${password}x`, returnSecureToken: true });
  await call(`accounts:update?key=${KEY}`, { idToken: again.idToken, password, returnSecureToken: true });

  await call(`projects/${project}/accounts:update`, { localId: uid, emailVerified: true }, true);
  await call(`projects/${project}/accounts:lookup`, { localId: [uid] }, true);
  const again2 = await call(`accounts:signInWithPassword?key=${KEY}`, { email, password, returnSecureToken: true });
  await call(`accounts:delete?key=${KEY}`, { idToken: again2.idToken });
  const cleared = await fetch(`${base}/emulator/v1/projects/${project}/accounts`, { method: 'DELETE' });
  if (!cleared.ok) throw new Error(`the identity emulator's accounts were not cleared after warming up (${cleared.status})`);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [base, project] = process.argv.slice(2);
  if (!base) {
    console.error('usage: identityWarmup.ts <emulator url> [project]');
    process.exit(2);
  }
  warmIdentityEmulator(base, project).then(
    () => process.exit(0),
    (e: unknown) => {
      console.error(String(e));
      process.exit(1);
    },
  );
}
