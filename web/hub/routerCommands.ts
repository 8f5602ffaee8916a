// Remote commands for a router that carries the product's agent: straight to its management
// door when the router is on this network, else queued in the cloud for the agent's next
// check-in. Also the agent's status and its firewall lockdown rules.

import { NO_ACTIVE_VESSEL } from './hubConstants';
import { cloudRequest, idTokenOf, isRecord, vidOf, type HubContext } from './hubContext';
import { mgmtCall, type RouterRecordLike } from './hubDoor';
import { messageOf } from '../core/base/guards';

export interface RouterCommand {
  label: string;
  /** Shown before the user confirms; null when the command has no consequence worth a question. */
  consequence: string | null;
}

export type RouterCommandId =
  | 'report_now'
  | 'local_admin_off'
  | 'local_admin_on'
  | 'lockdown_on'
  | 'lockdown_off'
  | 'reboot'
  | 'reboot_modem'
  | 'gps_on'
  | 'reset_data'
  | 'self_update'
  | 'rollback_agent';

export const ROUTER_COMMANDS: Readonly<Record<RouterCommandId, RouterCommand>> = Object.freeze({
  report_now: { label: 'Report now', consequence: null },
  local_admin_off: {
    label: 'Turn off local administration',
    consequence:
      'Disables SSH and the router’s own web interface. Nobody can log into the router on site — including you. Management continues through this app. Recovering local access without the app means a factory reset, which erases the router’s settings.',
  },
  local_admin_on: {
    label: 'Turn local administration back on',
    consequence: 'Re-enables SSH and the router’s web interface, so anyone with physical access and the password can log in on site.',
  },
  lockdown_on: {
    label: 'Lock down traffic (cloud only)',
    consequence:
      'Blocks every device on the vessel network from reaching the internet directly. Sensors keep reporting through the hub, and management through this app keeps working. Devices that talk to their own clouds will stop until you release the lockdown.',
  },
  lockdown_off: {
    label: 'Release traffic lockdown',
    consequence: 'Restores normal internet access for devices on the vessel network.',
  },
  reboot: { label: 'Reboot router', consequence: 'Takes the whole vessel network down for a minute or two.' },
  reboot_modem: { label: 'Restart modem', consequence: 'Drops cellular for about 30 seconds.' },
  gps_on: { label: 'Turn GPS on', consequence: null },
  reset_data: {
    label: 'Reset data counter',
    consequence: 'Zeroes the router’s byte counter — use it when your plan cycle rolls over.',
  },
  self_update: {
    label: 'Update the reporting agent',
    consequence:
      'The router installs the newest signed version and restarts the agent. If the new one fails to start, it puts the previous one back by itself.',
  },
  rollback_agent: {
    label: 'Roll back the reporting agent',
    consequence: 'Restores the version that was running before the last update.',
  },
});

export interface RouterCommandResult {
  ok: boolean;
  door?: 'lan' | 'cloud' | 'none';
  /** How many commands wait in the cloud for the router, when the cloud says. */
  pending?: number;
  error?: string;
}

export const ROUTER_NOT_REPORTING =
  'This router is not reporting to the cloud, and it could not be reached on this network.';

const COMMAND_QUEUE_MS = 15_000;

/** The agent's status object, or null when it cannot be reached from here. */
export async function hubLiteStatus(router: RouterRecordLike, ctx: HubContext = {}): Promise<Record<string, unknown> | null> {
  const answer = await mgmtCall(router, 'action=status', {}, ctx);
  return isRecord(answer) ? answer : answer === null ? null : {};
}

/** Sends a command to a router's agent; never throws. */
export async function sendRouterCommand(
  router: RouterRecordLike,
  commandId: string,
  ctx: HubContext = {},
): Promise<RouterCommandResult> {
  try {
    let lan: unknown;
    try {
      lan = await mgmtCall(router, `action=command&cmd=${encodeURIComponent(commandId)}`, { method: 'POST' }, ctx);
    } catch (e) {
      return { ok: false, door: 'lan', error: messageOf(e) };
    }
    if (lan !== null) return { ok: true, door: 'lan' };
    if (router.netAgentEnrolled !== true) return { ok: false, door: 'none', error: ROUTER_NOT_REPORTING };

    const vid = vidOf(ctx);
    if (!vid) return { ok: false, door: 'cloud', error: NO_ACTIVE_VESSEL };
    const token = await idTokenOf(ctx);
    if (!token) return { ok: false, door: 'cloud', error: 'Sign in to send a command to this router.' };
    const deviceId = typeof router.id === 'string' ? router.id : '';
    const answer = await cloudRequest(
      '/api/hub-lite/command',
      token,
      { method: 'POST', body: { vid, deviceId, cmd: commandId }, timeoutMs: COMMAND_QUEUE_MS },
      ctx,
    );
    const body = isRecord(answer.json) ? answer.json : {};
    if (!answer.ok) {
      return { ok: false, door: 'cloud', error: typeof body.error === 'string' && body.error ? body.error : `HTTP ${answer.status}` };
    }
    const out: RouterCommandResult = { ok: true, door: 'cloud' };
    if (typeof body.pending === 'number' && Number.isFinite(body.pending)) out.pending = body.pending;
    return out;
  } catch (e) {
    return { ok: false, error: messageOf(e) };
  }
}

/** The sentence shown after a router command. */
export function routerCommandResultText(result: RouterCommandResult | null | undefined, label: string): string {
  const what = String(label ?? '').toLowerCase();
  if (result?.ok && result.door === 'lan') return `Done — ${what} ran on the router just now.`;
  if (result?.ok && result.door === 'cloud') {
    return `Queued — ${what} will run when the router next checks in (usually within a few minutes).`;
  }
  return result?.error || 'Could not send that to the router.';
}

// ---- Lockdown rules -------------------------------------------------------------------------

const rawOf = (answer: unknown): string | null =>
  isRecord(answer) && typeof answer.raw === 'string' ? answer.raw : null;

/** The router's lockdown rules as text (read by the lockdown screens), or null when not reachable. */
export async function hubLiteGetLockdown(router: RouterRecordLike, ctx: HubContext = {}): Promise<string | null> {
  return rawOf(await mgmtCall(router, 'action=lockdown', {}, ctx));
}

// The list travels as lines of text into the router's firewall set-up, so only plain
// hardware addresses go: anything else could add a line of its own.
const HARDWARE_ADDRESS = /^[0-9a-f]{2}([:-][0-9a-f]{2}){5}$/i;

export function badHardwareAddress(mac: string): string {
  return `“${mac}” is not a hardware address (six pairs of hex digits, such as 00:1a:2b:3c:4d:5e).`;
}

/** Writes the router's lockdown rules; answers the rules as the router now holds them, or null. */
export async function hubLiteSetLockdown(
  router: RouterRecordLike,
  { catchAll, allowMacs }: { catchAll: boolean; allowMacs: readonly string[] },
  ctx: HubContext = {},
): Promise<string | null> {
  const macs = allowMacs.map((m) => String(m).trim()).filter((m) => m !== '');
  const bad = macs.find((m) => !HARDWARE_ADDRESS.test(m));
  if (bad !== undefined) throw new Error(badHardwareAddress(bad));
  const answer = await mgmtCall(
    router,
    `action=lockdown&catch=${catchAll ? 1 : 0}`,
    { method: 'POST', body: macs.join('\n') },
    ctx,
  );
  return rawOf(answer);
}
