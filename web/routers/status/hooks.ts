// The router status hooks: a device's live report sample from the realtime feed, a router's
// status as its last cloud report gives it, and the two background runners the root frame starts (the modem reporter and the router OS
// detector), which run only in a build that reaches the vessel network.

import { useEffect, useState } from 'react';

import { getOfflineThresholdMs } from '../../core/alarm/index';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { subscribeDoc } from '../../core/feed/index';
import { getActiveVehicleId, getDevices, updateDevice, type DeviceRecord } from '../../core/store/VehicleManager';
import { readCachedWebhookSecret } from '../../core/store/webhookSecretCache';
import { appendEventLog, sendDeviceReport } from '../../devices/index';
import { loadRouterCredential } from '../credentials';
import { probeRouterOs } from '../osDetect';
import { routersEnvironment } from '../routersEnvironment';
import { ModemReporter } from './modemReporter';
import { RouterOsDetector } from './osDetector';
import { normalizeSensorState, routerStatusView, type RouterSample, type RouterStatusView } from './routerStatus';

export const sensorStatePath = (vid: string, deviceId: string) => `vehicles/${vid}/sensorState/${deviceId}`;

/** The live sample of the device's sensorState document on the active vessel, or null. */
export function useNetDeviceState(deviceId: string): RouterSample | null {
  const [vid, setVid] = useState(() => getActiveVehicleId());
  const [sample, setSample] = useState<RouterSample | null>(null);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVid(getActiveVehicleId())), []);
  useEffect(() => {
    setSample(null);
    if (!vid || !deviceId) return;
    return subscribeDoc(sensorStatePath(vid, deviceId), (snap) => {
      setSample(snap.exists() ? normalizeSensorState(snap.data()) : null);
    });
  }, [vid, deviceId]);
  return sample;
}

/** How often a router's cloud status is judged again, so that a report going stale shows. */
export const ROUTER_STATUS_RECHECK_MS = 60_000;

/**
 * A router's status from the last report the cloud keeps for it (made by the hub for a
 * hub-managed router), judged against the device offline threshold and judged again every
 * minute; null while the cloud holds no report.
 */
export function useRouterCloudStatus(device: DeviceRecord): RouterStatusView | null {
  const sample = useNetDeviceState(device.id);
  const clock = routersEnvironment().common.clock;
  const [, setNow] = useState(() => clock.now());
  useEffect(() => {
    let timer: unknown = null;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, ROUTER_STATUS_RECHECK_MS);
    };
    timer = clock.setTimeout(tick, ROUTER_STATUS_RECHECK_MS);
    return () => clock.clearTimeout(timer);
  }, [clock]);
  if (!sample) return null;
  return routerStatusView(sample, clock.now(), device.netManagedBy === 'hub' ? 'hub' : 'router', null, getOfflineThresholdMs('device'));
}

/** Reads app-managed routers on the vessel network and reports their modems to the cloud. */
export function useRouterModemReporter(): void {
  useEffect(() => {
    const env = routersEnvironment().common;
    if (!env.canDialLan()) return;
    const reporter = new ModemReporter({
      clock: env.clock,
      devices: getDevices,
      loadCredential: (id) => loadRouterCredential(id, env.cloudOptions()),
      report: (id, event, fields) => {
        const vid = getActiveVehicleId();
        const present = Object.entries(fields).flatMap(([k, v]): [string, string | number][] =>
          v === undefined || v === null || v === '' ? [] : [[k, typeof v === 'boolean' ? (v ? 1 : 0) : v]],
        );
        return sendDeviceReport({ vid, device: id, event, k: readCachedWebhookSecret(vid), fields: present });
      },
      log: (id, entry) => void appendEventLog(id, entry),
    });
    reporter.refresh();
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => reporter.refresh());
    return () => {
      off();
      reporter.stop();
    };
  }, []);
}

/** Notices GL.iNet routers that now run Quaybright OS (or no longer do) and corrects their records. */
export function useRouterOsDetector(): void {
  useEffect(() => {
    const env = routersEnvironment().common;
    if (!env.canDialLan()) return;
    const detector = new RouterOsDetector({
      clock: env.clock,
      devices: getDevices,
      probe: (r) => probeRouterOs(r),
      patch: (id, fields) => updateDevice(id, fields),
    });
    detector.schedule();
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => detector.schedule());
    return () => {
      off();
      detector.stop();
    };
  }, []);
}
