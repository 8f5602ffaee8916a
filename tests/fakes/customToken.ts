// A custom sign-in token as the cloud's service account would mint it, unsigned
// (`alg: none`): the identity emulator takes it, a real identity service would not.

const CUSTOM_TOKEN_AUDIENCE = 'https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit';

export function unsignedCustomToken(projectId: string, uid: string, nowMs: number): string {
  const iat = Math.floor(nowMs / 1000);
  const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  const issuer = `fake-cloud@${projectId}.iam.gserviceaccount.com`;
  const payload = { iss: issuer, sub: issuer, aud: CUSTOM_TOKEN_AUDIENCE, iat, exp: iat + 3600, uid };
  return `${enc({ alg: 'none', typ: 'JWT' })}.${enc(payload)}.`;
}
