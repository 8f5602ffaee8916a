// The router panel's session wrapper: every driver action loads the router's credential,
// signs in and runs; a failure answers its sentence and whether it should open the password
// prompt (a refused sign-in or a password problem, but not the admin password change that
// must be made on the vessel's network).

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { messageOf } from '../../core/base/guards';
import { loadRouterCredential } from '../credentials';
import { getRouterDriver, routerNeedsPassword } from '../drivers/index';
import { ADMIN_PASSWORD_LAN_ONLY } from '../drivers/quaybright';
import type { RouterCredential, RouterDriver, RouterSession } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import type { Outcome } from '../../core/base/result';

export type SessionOutcome<T> = Outcome<{ value: T; credential: RouterCredential }, { askPassword: boolean }>;

export const NO_DRIVER = 'No driver for this vendor yet.';
export const PASSWORD_NEEDED = 'The router password is needed.';
export const NOT_REACHED = 'The router could not be reached.';
export const MAY_NOT_CHANGE = 'Changing hub or router settings is limited to the owner and co-owners.';

/** Whether a failure's sentence should open the password prompt. */
export function opensPasswordPrompt(message: string): boolean {
  if (message === ADMIN_PASSWORD_LAN_ONLY) return false;
  const m = message.toLowerCase();
  return m.includes('sign-in failed') || m.includes('password');
}

/**
 * Whether a failure is the native refusal of a router whose SSH identity changed since this
 * app last met it (a factory reset, a replacement, or another machine answering in its place).
 */
export function isChangedIdentityRefusal(message: string): boolean {
  return message.includes('no longer has the SSH identity it had');
}

export async function withRouterSession<T>(
  device: DeviceRecord,
  action: (driver: RouterDriver, session: RouterSession, credential: RouterCredential) => Promise<T>,
): Promise<SessionOutcome<T>> {
  const driver = getRouterDriver(device.netVendor);
  if (!driver) return { ok: false, error: NO_DRIVER, askPassword: false };
  const env = routersEnvironment().common;
  let credential: RouterCredential;
  try {
    credential = await loadRouterCredential(device.id, env.cloudOptions());
  } catch {
    credential = {};
  }
  if (routerNeedsPassword(driver, credential)) {
    return { ok: false, error: PASSWORD_NEEDED, askPassword: true };
  }
  try {
    const session = await driver.login(device, credential);
    return { ok: true, value: await action(driver, session, credential), credential };
  } catch (e) {
    const error = messageOf(e, NOT_REACHED);
    return { ok: false, error, askPassword: opensPasswordPrompt(error) };
  }
}
