// The demo vessel and the demo account. The account's address, password and mobile
// number are build settings (VITE_QB_DEMO_EMAIL, VITE_QB_DEMO_PASSWORD,
// VITE_QB_DEMO_MOBILE) so no credential is written into the source; a build without them
// simply has no demo account.

export { DEMO_VEHICLE_ID } from '../base/constants';

export const DEMO_VEHICLE_NAME = 'Demo Vehicle';
export const DEMO_READ_ONLY_TEXT = 'The demo vessel is read-only.';

function setting(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

export interface DemoAccountSettings {
  email: string;
  password: string;
  mobile: string;
}

/** The demo account as configured for this build (empty texts when not configured). */
export function getDemoAccount(): DemoAccountSettings {
  const env = import.meta.env ?? {};
  return {
    email: setting(env.VITE_QB_DEMO_EMAIL).toLowerCase(),
    password: typeof env.VITE_QB_DEMO_PASSWORD === 'string' ? env.VITE_QB_DEMO_PASSWORD : '',
    mobile: setting(env.VITE_QB_DEMO_MOBILE),
  };
}

/** Whether `email` (trimmed, case ignored) is the demo account's address. */
export function isDemoAccountEmail(email: unknown, demo: DemoAccountSettings = getDemoAccount()): boolean {
  if (typeof email !== 'string' || demo.email === '') return false;
  return email.trim().toLowerCase() === demo.email;
}

/** Whether the page was opened with `demo=1` in its query string. */
export function isDemoQuery(search?: string): boolean {
  let query = search;
  if (query === undefined) {
    try {
      query = (globalThis as { location?: { search?: string } }).location?.search ?? '';
    } catch {
      query = '';
    }
  }
  return new URLSearchParams(query).get('demo') === '1';
}
