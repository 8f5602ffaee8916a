// The login record the root frame writes with PATCH /api/me after each sign-in.

export interface AccountLoginPatch {
  lastLoginAt: number;
  email?: string;
  displayName?: string;
}

export function accountLoginPatch(
  user: { email?: string | null; displayName?: string | null },
  now: number,
): AccountLoginPatch {
  const patch: AccountLoginPatch = { lastLoginAt: now };
  const email = (user.email ?? '').trim().toLowerCase();
  if (email !== '') patch.email = email;
  const name = (user.displayName ?? '').trim();
  if (name !== '') patch.displayName = name;
  return patch;
}
