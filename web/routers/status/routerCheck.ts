// The router card's "Check now": one live look at a router, by whichever way reaches it
// (the hub for a router it manages, the agent's LAN door for an app-managed router with an
// enrolled agent, else the router's own driver), with the advice computed from what was
// read or, when the router cannot be reached, from the cloud's last report.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { isPlainObject as isRecord, messageOf } from '../../core/base/guards';
import { hubLiteStatus, hubRouterAction, type HubContext } from '../../hub/index';
import { getRouterDriver, routerNeedsPassword } from '../drivers/index';
import type { GpsHealth, ModemStatus, RouterCredential, RouterDriver, RouterProbe, WanStatus } from '../drivers/types';
import { routerHealthChecks, type Finding } from './advice';
import { hubRouterSample, normalizeSensorState, sampleModem, sampleWan, isDishSample, type RouterSample } from './routerStatus';

export interface RouterCheckResult {
  /** What was read just now (null: nothing live). */
  live: { sample?: RouterSample | null; modem?: ModemStatus | null; wan?: WanStatus | null } | null;
  gpsHealth: GpsHealth | null;
  findings: Finding[];
  /** One line in red, when the check failed. */
  error: string | null;
}

export interface RouterCheckDeps {
  canDialLan: boolean;
  cloudSample: RouterSample | null;
  loadCredential(deviceId: string): Promise<RouterCredential>;
  hubContext: HubContext;
  now(): number;
  driverFor?(vendor: unknown): RouterDriver | undefined;
  hubAction?: typeof hubRouterAction;
  agentStatus?: typeof hubLiteStatus;
}

function fromSample(record: DeviceRecord, sample: RouterSample, cloudReporting: boolean): RouterCheckResult {
  const modem = isDishSample(sample) ? null : sampleModem(sample);
  const wan = sampleWan(sample);
  return {
    live: { sample, modem, wan },
    gpsHealth: null,
    findings: routerHealthChecks(record, { cloudReporting, modem, wan }),
    error: null,
  };
}

const failed = (record: DeviceRecord, error: string, cloudSample: RouterSample | null): RouterCheckResult => ({
  live: null,
  gpsHealth: null,
  findings: cloudSample
    ? routerHealthChecks(record, { cloudReporting: true, modem: isDishSample(cloudSample) ? null : sampleModem(cloudSample), wan: sampleWan(cloudSample) })
    : [],
  error,
});

export async function checkRouter(record: DeviceRecord, deps: RouterCheckDeps): Promise<RouterCheckResult> {
  if (record.netManagedBy === 'hub') {
    let answer: unknown;
    try {
      answer = await (deps.hubAction ?? hubRouterAction)({ action: 'refresh', id: record.id }, deps.hubContext);
    } catch (e) {
      return failed(record, messageOf(e, 'The hub could not be reached.'), deps.cloudSample);
    }
    const state = isRecord(answer) && isRecord(answer.router) ? answer.router : isRecord(answer) && isRecord(answer.state) ? answer.state : answer;
    const sample = hubRouterSample(state);
    if (sample) return fromSample(record, sample, true);
    const error = isRecord(state) && typeof state.error === 'string' && state.error !== '' ? `The hub could not read the router: ${state.error}` : 'The hub has not read the router yet.';
    return failed(record, error, deps.cloudSample);
  }

  if (record.netAgentEnrolled === true) {
    const status = await (deps.agentStatus ?? hubLiteStatus)(record, deps.hubContext).catch(() => null);
    if (status && status.pending !== true) {
      const ts = typeof status.ts === 'number' ? status.ts * 1000 : deps.now();
      const sample = normalizeSensorState({ ...status, ts }) ?? { ts };
      return fromSample(record, sample, true);
    }
  }

  const driver = (deps.driverFor ?? getRouterDriver)(record.netVendor);
  if (!deps.canDialLan || !driver?.login) {
    return failed(record, 'The router could not be reached.', deps.cloudSample);
  }
  const credential = await deps.loadCredential(record.id);
  if (routerNeedsPassword(driver, credential)) {
    return { live: null, gpsHealth: null, findings: routerHealthChecks(record, { authFailed: true }), error: null };
  }
  let session: unknown;
  try {
    session = await driver.login(record, credential);
  } catch (e) {
    const message = messageOf(e, '');
    if (/sign-in failed|password/i.test(message)) {
      return { live: null, gpsHealth: null, findings: routerHealthChecks(record, { authFailed: true }), error: null };
    }
    const cloud = deps.cloudSample;
    const modem = cloud && !isDishSample(cloud) ? sampleModem(cloud) : null;
    const wan = cloud ? sampleWan(cloud) : null;
    return {
      live: null,
      gpsHealth: null,
      findings: routerHealthChecks(record, { unreachable: true, cloudReporting: !!cloud, modem, wan }),
      error: cloud ? null : message || 'The router could not be reached.',
    };
  }
  const [probe, modem, wan, gpsHealth] = await Promise.all([
    driver.probe ? driver.probe(session).catch((): RouterProbe | null => null) : Promise.resolve(null),
    driver.readModem ? driver.readModem(session).catch((): ModemStatus | null => null) : Promise.resolve(null),
    driver.readWan ? driver.readWan(session).catch((): WanStatus | null => null) : Promise.resolve(null),
    record.netProvidesGps === true && record.netGpsKind !== 'nmea' && driver.readGpsHealth
      ? driver.readGpsHealth(session).catch((): GpsHealth | null => null)
      : Promise.resolve(null),
  ]);
  return {
    live: { modem, wan },
    gpsHealth,
    findings: routerHealthChecks(record, { probe, modem, wan, gpsHealth }),
    error: null,
  };
}
