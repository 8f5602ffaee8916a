// Sensor routing through a router's agent: each reachable Shelly sensor's hooks are pointed
// at the agent's report address (one combined update from the router), or back at the
// cloud's intake with the vessel's web-hook secret.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { setShellyHooksCloud, setShellyHooksRelay, shellyRpcAt, type ShellyRpcFn } from '../../devices/index';

export interface SensorRoutingDeps {
  rpcAt(host: string, password: string): ShellyRpcFn;
  toRelay: typeof setShellyHooksRelay;
  toCloud: typeof setShellyHooksCloud;
}

export const REAL_ROUTING: SensorRoutingDeps = {
  rpcAt: (host, password) => shellyRpcAt(host, password),
  toRelay: setShellyHooksRelay,
  toCloud: setShellyHooksCloud,
};

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/** The enabled Shelly sensors with an id and somewhere to reach them, with their hosts in order. */
export function routableSensors(devices: readonly DeviceRecord[]): { record: DeviceRecord; shellyId: string; hosts: string[] }[] {
  return devices
    .filter((d) => d.type === 'shelly_sensor' && d.enabled !== false && text(d.shellyDeviceId) !== '')
    .map((record) => ({
      record,
      shellyId: text(record.shellyDeviceId),
      hosts: [text(record.localIp), text(record.mdnsHost)].filter((h, i, all) => h !== '' && all.indexOf(h) === i),
    }))
    .filter((s) => s.hosts.length > 0);
}

export const relayUrlOf = (routerHost: string, agentPort: number): string => `http://${routerHost}:${agentPort}/cgi-bin/report`;

export interface RoutingRequest {
  direction: 'relay' | 'cloud';
  relayUrl: string;
  cloudBase: string;
  vid: string;
  password: string;
  secret: string | null;
}

/** Routes every reachable sensor; answers the result sentence. */
export async function routeSensors(
  devices: readonly DeviceRecord[],
  req: RoutingRequest,
  deps: SensorRoutingDeps = REAL_ROUTING,
): Promise<{ ok: boolean; text: string }> {
  const sensors = routableSensors(devices);
  if (sensors.length === 0) {
    return { ok: false, text: 'No reachable sensors on this network yet — open the app aboard, let them poll once, then try again.' };
  }
  let routed = 0;
  let answered = 0;
  const failed: string[] = [];
  for (const s of sensors) {
    let done = false;
    for (const host of s.hosts) {
      const rpc = deps.rpcAt(host, req.password);
      try {
        await rpc('Webhook.ListSupported');
      } catch {
        continue;
      }
      answered++;
      try {
        const written =
          req.direction === 'relay'
            ? await deps.toRelay(rpc, { relayUrl: req.relayUrl, cloudBase: req.cloudBase }, req.vid, s.shellyId)
            : await deps.toCloud(rpc, req.cloudBase, req.vid, s.shellyId, req.relayUrl, req.secret);
        done = written.length > 0;
      } catch {
        done = false;
      }
      break;
    }
    if (done) routed++;
    else failed.push(s.record.name || s.shellyId);
  }
  // No sensor answered on any of its addresses: nothing was tried.
  if (answered === 0) return { ok: false, text: 'No reachable sensors to route — add or wake them on this network first.' };
  if (failed.length === 0) return { ok: true, text: `${routed} ${routed === 1 ? 'sensor' : 'sensors'} routed through the router.` };
  return { ok: false, text: `${routed} routed; ${failed.length} could not be reached (${failed.join(', ')}). Wake them and try again.` };
}
