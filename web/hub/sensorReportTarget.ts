// Where the vessel's sensors send their reports: the hub on the boat's network (so a flood
// closes the valve even with the internet down) when every condition for that holds, and
// the cloud otherwise, with the sentence of the first condition that failed. Deciding it
// probes the hub and may arm the hub's sensor intake, so the answer is cached for 60 s.

import { getActiveVehicleId, getDevices } from '../core/store/VehicleManager';
import { readKey, removeKey, writeKey } from '../core/base/webStorage';
import { hubConfigure, probeHubOnLan, type HubStatus } from './hubApi';
import type { HubContext } from './hubContext';
import { locateOwnHub, vesselHubKind } from './hubDiscovery';
import { hubEnvironment } from './hubEnvironment';
import { hubHost, hubPort } from './hubKeyStore';

export const HUB_SHELLY_ARMED_PREFIX = 'lt_hub_shelly_armed_';

export interface SensorReportTarget {
  kind: 'hub' | 'cloud';
  /** "http://host:port" of the hub, or the cloud API base. */
  base: string;
  reason: string;
}

export const SENSOR_TARGET_REASONS = Object.freeze({
  noLocalAccess: 'A browser can’t reach the vessel’s network, so sensors report to the cloud.',
  noHub: 'No hub on this vessel — sensors report straight to the cloud.',
  noSensorHost: 'The hub’s address on the boat’s network isn’t known yet, so sensors keep reporting to the cloud.',
  noAnswer: 'The hub didn’t answer on this network — sensors keep reporting to the cloud so alerts still work.',
  otherVessel: 'The hub answering on this network belongs to another vessel — sensors keep reporting to the cloud.',
  paused: 'The hub’s reporting is paused — sensors keep reporting to the cloud.',
  noSecret: 'This vessel’s webhook secret isn’t available here yet, so sensors keep reporting to the cloud.',
  notArmed:
    'The hub isn’t accepting sensor reports yet — sensors keep reporting to the cloud, which is the safe place for them until it is.',
  hub: 'Sensors report to the hub on the boat’s network as well as the cloud, so a flood closes the valve even with the internet down.',
});

/** What was found out, in the order the conditions are judged. */
export interface SensorTargetFacts {
  localAccess: boolean;
  hubRegistered: boolean;
  sensorHost: string | null;
  status: HubStatus | null;
  vid: string;
  secret: string;
  armed: boolean;
}

/** The target for what was found out: the hub only when every condition holds. */
export function decideSensorTarget(facts: SensorTargetFacts, apiBase: string, port: number): SensorReportTarget {
  const cloud = (reason: string): SensorReportTarget => ({ kind: 'cloud', base: apiBase, reason });
  const R = SENSOR_TARGET_REASONS;
  if (!facts.localAccess) return cloud(R.noLocalAccess);
  if (!facts.hubRegistered) return cloud(R.noHub);
  if (!facts.sensorHost) return cloud(R.noSensorHost);
  if (!facts.status) return cloud(R.noAnswer);
  if (!facts.vid || facts.status.vid !== facts.vid) return cloud(R.otherVessel);
  if (facts.status.enabled === false) return cloud(R.paused);
  if (!facts.secret) return cloud(R.noSecret);
  if (!facts.armed) return cloud(R.notArmed);
  return { kind: 'hub', base: `http://${facts.sensorHost}:${port}`, reason: R.hub };
}

/** Names of this computer that sensors on the boat's network cannot reach. */
export function isLoopbackHost(host: string): boolean {
  const h = host.trim().toLowerCase();
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(h) || h === 'localhost' || h === '::1' || h === '[::1]' || h === '0.0.0.0';
}

const CACHE_MS = 60_000;
let cached: { key: string; at: number; target: SensorReportTarget } | null = null;

export function clearSensorReportCache(): void {
  cached = null;
}

async function thisComputersLanAddress(): Promise<string | null> {
  const env = hubEnvironment();
  if (!env.inDesktopShell()) return null;
  try {
    const ip = await env.invoke<unknown>('get_local_ip');
    return typeof ip === 'string' && ip.trim() !== '' && !isLoopbackHost(ip) ? ip.trim() : null;
  } catch {
    return null;
  }
}

/** Arms the hub's sensor intake with `secret` when it is not armed with it yet; answers whether it is. */
async function armIntake(vid: string, status: HubStatus, secret: string, ctx: HubContext): Promise<boolean> {
  const storedKey = HUB_SHELLY_ARMED_PREFIX + vid;
  if (status.shellyIngestArmed === true && readKey(storedKey) === secret) return true;
  let armed = false;
  try {
    armed = (await hubConfigure({ shellySecret: secret }, { ...ctx, vid })).shellyIngestArmed === true;
  } catch {
    armed = false;
  }
  if (armed) writeKey(storedKey, secret);
  else removeKey(storedKey);
  return armed;
}

/** Where the active vessel's sensors should report (cached for 60 s per vessel, base, hub and secret). */
export async function resolveSensorReportTarget(apiBase: string, secret: string, ctx: HubContext = {}): Promise<SensorReportTarget> {
  const env = hubEnvironment();
  const vid = ctx.vid ?? getActiveVehicleId();
  const port = hubPort();
  const storedHost = hubHost();
  const key = JSON.stringify([vid, apiBase, storedHost, port, !!secret]);
  const now = env.clock.now();
  if (cached && cached.key === key && now - cached.at < CACHE_MS) return cached.target;

  const facts: SensorTargetFacts = {
    localAccess: env.canDialLan(),
    hubRegistered: false,
    sensorHost: null,
    status: null,
    vid,
    secret,
    armed: false,
  };
  facts.hubRegistered = facts.localAccess && vesselHubKind(getDevices()) === 'hub';
  if (facts.hubRegistered) {
    facts.sensorHost = isLoopbackHost(storedHost) ? await thisComputersLanAddress() : storedHost;
    if (facts.sensorHost) {
      const probe = await probeHubOnLan(facts.sensorHost, port, { ...ctx, vid });
      if (probe.reachable) facts.status = probe.status;
      else {
        const found = await locateOwnHub({ port }, { ...ctx, vid });
        if (found) {
          const again = await probeHubOnLan(found, port, { ...ctx, vid });
          if (again.reachable) {
            facts.status = again.status;
            // A hub found on this computer is still reached by sensors at its LAN address.
            if (!isLoopbackHost(found)) facts.sensorHost = found;
          }
        }
      }
    }
    if (facts.status && secret && facts.status.vid === vid && facts.status.enabled !== false) {
      facts.armed = await armIntake(vid, facts.status, secret, ctx);
    }
  }

  const target = decideSensorTarget(facts, apiBase, port);
  cached = { key, at: now, target };
  return target;
}
