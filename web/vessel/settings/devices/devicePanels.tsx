// The hub, router and GPS pieces of the device list, from the subsystems that own them: the
// router panels and a router's health probe and GPS switch-on (routers), the hub's panel with
// its heartbeat headline and support activity, and a GPS source's one-fix test and stored
// sign-in (navigation).

import type { DeviceRecord } from '../../../core/store/VehicleManager';
import type { DevicePanels, GpsTestFix } from '../../../devices/screens';
import { HubSettingsPanel } from '../../../hub/screens';
import { forgetRouterCredential, readGpsSourceFix, type GpsSourceRecord } from '../../../navigation';
import { checkRouter, enableModemGps, hubHeartbeatStatus, loadRouterCredential, routersEnvironment } from '../../../routers';
import { HubRouterPanel, RouterPanel } from '../../../routers/screens';
import { SupportActivityList } from '../../support/SupportActivityList';

export const ROUTER_GPS_NOT_SWITCHABLE = 'This router’s GPS cannot be switched on from here.';

function HubSupportActivity({ hubId }: { hubId: string }) {
  return <SupportActivityList deviceKind="hub" deviceId={hubId} />;
}

function HubPanel({ device }: { device: DeviceRecord }) {
  return <HubSettingsPanel device={device} heartbeatStatus={hubHeartbeatStatus} SupportAccessList={HubSupportActivity} />;
}

/** The router's findings from one live look through whichever way reaches it. */
async function routerHealth(record: DeviceRecord) {
  const env = routersEnvironment().common;
  const result = await checkRouter(record, {
    canDialLan: env.canDialLan(),
    cloudSample: null,
    loadCredential: (id) => loadRouterCredential(id, env.cloudOptions()),
    hubContext: env.hubContext(),
    now: () => env.clock.now(),
  });
  if (result.error && result.findings.length === 0) return [{ severity: 'error' as const, title: 'Router not reached', detail: result.error }];
  return result.findings;
}

/** The modem's GPS on, now and at every boot, with the router's stored sign-in (GL.iNet). */
async function enableRouterGps(record: DeviceRecord): Promise<void> {
  const vendor = typeof record.netVendor === 'string' ? record.netVendor.toLowerCase() : '';
  if (vendor !== 'glinet') throw new Error(ROUTER_GPS_NOT_SWITCHABLE);
  const env = routersEnvironment().common;
  const credential = await loadRouterCredential(record.id, env.cloudOptions());
  await enableModemGps({ gpsHost: record.netHost, gpsPort: record.netPort }, credential);
}

async function readGpsFix(record: DeviceRecord): Promise<GpsTestFix> {
  const fix = await readGpsSourceFix(record as GpsSourceRecord);
  return { lat: fix.lat, lon: fix.lon, acc: typeof fix.acc === 'number' && Number.isFinite(fix.acc) ? fix.acc : null };
}

export const SETTINGS_DEVICE_PANELS: Readonly<DevicePanels> = Object.freeze({
  RouterPanel,
  HubRouterPanel,
  HubPanel,
  routerHealth,
  enableRouterGps,
  readGpsFix,
  forgetGpsCredential: (id: string) => forgetRouterCredential(id),
});
