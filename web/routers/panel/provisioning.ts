// The page's callers of the router provisioning commands (desktop shell only): the agent's
// key and configuration, the USB GPS drivers, the router's serial ports, the chosen GPS
// receiver, and forgetting a router's remembered SSH identity. Each answers {ok, ...} and
// never throws; a refusal comes before any call.

import { routersEnvironment } from '../routersEnvironment';
import { messageOf } from '../../core/base/guards';
import type { Outcome } from '../../core/base/result';

export type ProvisionAnswer = Outcome<{ output: string }>;

const NO_ADDRESS = 'This router has no saved address.';
export const NO_PASSWORD = "The router's admin password is needed.";

async function call(
  command: string,
  host: string,
  password: string,
  extra: Record<string, unknown>,
  desktopOnly: string,
  fallback: string,
): Promise<ProvisionAnswer> {
  const env = routersEnvironment().common;
  if (!env.inDesktopShell()) return { ok: false, error: desktopOnly };
  if (host.trim() === '') return { ok: false, error: NO_ADDRESS };
  if (password === '') return { ok: false, error: NO_PASSWORD };
  try {
    const answer = await env.invoke<unknown>(command, { host: host.trim(), password, ...extra });
    return { ok: true, output: typeof answer === 'string' ? answer : '' };
  } catch (e) {
    return { ok: false, error: messageOf(e, fallback) };
  }
}

export const putAgentKey = (host: string, password: string, config: string): Promise<ProvisionAnswer> =>
  call('enroll_qb_os_hub_lite', host, password, { config }, 'Putting the key on the router needs the desktop app.', 'The key could not be put on the router.');

export const setUpUsbGps = (host: string, password: string, { force }: { force: boolean }): Promise<ProvisionAnswer> =>
  call('setup_usb_gps', host, password, { force }, 'Installing USB GPS drivers needs the desktop app.', 'The USB GPS setup failed.');

export const listSerialPorts = (host: string, password: string): Promise<ProvisionAnswer> =>
  call(
    'list_router_serial_ports',
    host,
    password,
    {},
    'Listing serial devices needs the desktop app and the router password.',
    'Could not list the router’s serial devices.',
  );

export const chooseGpsDevice = (host: string, password: string, device: string | null): Promise<ProvisionAnswer> =>
  call('set_hub_lite_gps_device', host, password, { device }, 'Choosing the GPS device needs the desktop app.', 'The GPS setting could not be applied.');

export type ForgetAnswer = Outcome<{ forgotten: boolean }>;

/** Forgets the SSH identity this computer remembered for the router, so the next connection learns its new one. */
export async function forgetRouterIdentity(host: string): Promise<ForgetAnswer> {
  const env = routersEnvironment().common;
  if (!env.inDesktopShell()) return { ok: false, error: 'Forgetting the router’s identity needs the desktop app.' };
  if (host.trim() === '') return { ok: false, error: NO_ADDRESS };
  try {
    const answer = await env.invoke<unknown>('forget_router_host_key', { host: host.trim(), port: null });
    return { ok: true, forgotten: answer === true };
  } catch (e) {
    return { ok: false, error: messageOf(e, 'The router’s old identity could not be forgotten.') };
  }
}
