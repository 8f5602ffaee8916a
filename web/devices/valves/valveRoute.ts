// A valve command's way through the vessel's hub: the hub's LAN door or the cloud relay,
// which may hold the command for a hub that is offline. The answer says what happened so
// the caller can decide the next route; nothing here talks to the gateway.

import type { HeldAck, ValveCommand } from '../../hub/index';
import { hubCouldNotRun, hubSuccessLine, type ValveLog } from './valveConstants';
import { type ValveEnvironment } from './valveEnvironment';
import { executorReason, hubHasLinkTap, isHubOfflineFailure, valveExecutor, vesselHasHub, type ExecutorInput } from './valveRouting';
import { messageOf } from '../../core/base/guards';
import { devicesEnvironment } from '../devicesEnvironment';

export type ValveAction = 'open' | 'close';

export type HubRouteResult =
  | { kind: 'ran' }
  | { kind: 'held'; held: HeldAck }
  | { kind: 'down'; reason: string }
  | { kind: 'not-run' };

export interface RouteOptions {
  log?: ValveLog;
  env?: ValveEnvironment;
}

/**
 * Sends the command through the hub when the vessel has one that answers and runs valve
 * control. "down" means the hub is offline and the caller may have the relay hold the
 * command (`holdAllowed`); "not-run" means the caller must take another route (or fail).
 */
export async function routeValveCommandViaHub(
  action: ValveAction,
  valveKey: string,
  extra: Record<string, unknown>,
  holdAllowed: boolean,
  { log = () => {}, env = devicesEnvironment().valves }: RouteOptions = {},
): Promise<HubRouteResult> {
  if (!vesselHasHub(env.devices())) return { kind: 'not-run' };
  const ctx = env.hubContext();
  try {
    const probe = await env.hub.probeHub(ctx);
    const input: ExecutorInput = {
      hubRegistered: true,
      hubReachable: probe.reachable,
      hubHasLinkTap: probe.reachable && hubHasLinkTap(probe.status),
    };
    if (valveExecutor(input) !== 'hub') {
      const reason = executorReason(input);
      if (holdAllowed && !probe.reachable && isHubOfflineFailure(probe.failure)) return { kind: 'down', reason };
      log('info', reason);
      return { kind: 'not-run' };
    }
    const command: ValveCommand = { devId: valveKey, action, ...extra };
    const held = await env.hub.hubValveCommand(command, ctx, { hold: holdAllowed });
    if (held) return { kind: 'held', held };
    log('success', hubSuccessLine(action));
    return { kind: 'ran' };
  } catch (e) {
    log('warning', hubCouldNotRun(messageOf(e)));
    return { kind: 'not-run' };
  }
}

/** The same command through the cloud relay alone, asking it to hold the command. */
export async function sendValveCommandViaRelay(
  action: ValveAction,
  valveKey: string,
  extra: Record<string, unknown>,
  { env = devicesEnvironment().valves }: RouteOptions = {},
): Promise<HubRouteResult> {
  try {
    const command: ValveCommand = { devId: valveKey, action, ...extra };
    const held = await env.hub.hubValveCommand(command, { ...env.hubContext(), viaRelay: true }, { hold: true });
    return held ? { kind: 'held', held } : { kind: 'ran' };
  } catch {
    return { kind: 'not-run' };
  }
}
