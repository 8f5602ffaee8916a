// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../../core/store/VehicleManager';
import { type DeviceSettingsEnvironment } from '../deviceSettingsEnvironment';
import { AddLinkTapValveDialog } from '../../valves/ui/AddLinkTapValveDialog';
import { DeviceHealthCheck } from '../../health/ui/DeviceHealthCheck';
import { HubGpsHandOff } from './GpsSourcePanel';
import { resetResultText } from './LinkTapSettings';
import { useDeviceDraft } from './useDeviceDraft';
import { cleanup, mountRoot, text, until as waitUntil } from '../../../core/base/testing/dom';
import { setDevicesEnvironment } from '../../devicesEnvironment';
import { WAIT_LIMIT_MS } from '../../../../tests/limits';

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restore: (() => void)[] = [];

function env(over: Partial<DeviceSettingsEnvironment>): void {
  restore.push(setDevicesEnvironment({ settings: { localDeviceHttp: () => true, inDesktopShell: () => true, signedIn: () => false, ...over } }));
}

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  for (const r of restore.reverse()) r();
  restore = [];
  setWebStorage(null);
});

const button = (label: string) => {
  const b = [...container.querySelectorAll('button')].find((x) => (x.textContent ?? '').trim().startsWith(label));
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  return b as HTMLButtonElement;
};
const click = (label: string) => act(async () => button(label).click());
const until = (what: () => boolean) => waitUntil(what, 'the tools', { ms: WAIT_LIMIT_MS });

describe('the Add LinkTap Valve wizard', () => {
  it.each([
    { ua: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', want: ['Get the LinkTap app'] },
    { ua: 'Mozilla/5.0 (Linux; Android 14)', want: ['Get the LinkTap app'] },
    { ua: 'Mozilla/5.0 (X11; Linux x86_64)', want: ['Get it for iPhone', 'Get it for Android'] },
  ])('offers the store links for $ua', async ({ ua, want }) => {
    const openLink = vi.fn(async () => {});
    env({ userAgent: () => ua, openLink });
    await act(async () => root.render(<AddLinkTapValveDialog onClose={() => {}} />));
    const links = [...container.querySelectorAll('button')].map((b) => b.textContent).filter((t) => t?.startsWith('Get '));
    expect(links).toEqual(want);
    await click(want[0]);
    expect(openLink).toHaveBeenCalledWith(expect.stringMatching(/^https:\/\//));
  });

  it('without LAN access goes to the address form, which says it cannot reach the gateway', async () => {
    const discoverGateways = vi.fn(async () => []);
    env({ localDeviceHttp: () => false, discoverGateways });
    await act(async () => root.render(<AddLinkTapValveDialog onClose={() => {}} />));
    await click('Already done — continue');
    expect(text()).toContain('this one has no route to your gateway');
    expect(container.querySelector('#lt-wizard-address')).toBeNull();
    expect(discoverGateways).not.toHaveBeenCalled();
  });

  it.each([
    { what: 'a gateway without valves', found: ['10.0.0.7'], want: 'Found your gateway, but it has no valves paired to it yet.' },
    { what: 'no gateway', found: [], want: 'No LinkTap gateway answered on this network.' },
  ])('discovery finding $what says so', async ({ found, want }) => {
    env({
      discoverGateways: async () => found,
      gatewayPost: async () => JSON.stringify({ cmd: 16, gw_id: 'G', end_dev: [], ret: 0 }),
    });
    await act(async () => root.render(<AddLinkTapValveDialog onClose={() => {}} />));
    await click('Already done — continue');
    await until(() => text().includes(want));
  });

  it('a typed address that does not answer names it', async () => {
    env({
      discoverGateways: async () => [],
      gatewayPost: async () => {
        throw new Error('refused');
      },
    });
    storage.setItem('lt_gateway_ip', '10.0.0.9');
    await act(async () => root.render(<AddLinkTapValveDialog onClose={() => {}} />));
    await click('Already done — continue');
    await until(() => text().includes('No LinkTap gateway answered'));
    await click('Enter the address');
    expect((container.querySelector('#lt-wizard-address') as HTMLInputElement).value).toBe('10.0.0.9');
    await click('Find valves');
    await until(() => text().includes('Nothing at 10.0.0.9 answered as a LinkTap gateway.'));
  });
});

describe('the health panel', () => {
  const sensor: DeviceRecord = { id: 'mgt_sh_1', type: 'shelly_sensor', role: 'Switch', name: 'S', shellyDeviceId: 'shellyplus1-1', localIp: '10.0.0.5' };

  it('a scan that throws is the finding “Scan failed”', async () => {
    env({
      rpcAt: () => async () => {
        throw new Error('x');
      },
      ios: () => {
        throw new Error('the platform check broke');
      },
    });
    await act(async () => root.render(<DeviceHealthCheck device={sensor} host="10.0.0.5" />));
    await click('🩺 Scan for issues');
    await until(() => text().includes('Scan failed'));
    expect(text()).toContain('the platform check broke');
    expect(text()).toContain('1 issue found.');
  });

  it('stores the address a stale device reports', async () => {
    storage.setItem('lt_devices', JSON.stringify([sensor]));
    env({
      rpcAt: () => async (method) =>
        method === 'Shelly.GetDeviceInfo' ? { id: 'shellyplus1-1', auth_en: true } : method === 'Shelly.GetStatus' ? { wifi: { sta_ip: '10.0.0.77' } } : { hooks: [] },
    });
    await act(async () => root.render(<DeviceHealthCheck device={sensor} host="10.0.0.5" />));
    await click('🩺 Scan for issues');
    await until(() => text().includes('Stored IP is stale'));
    expect(getDevices()[0].localIp).toBe('10.0.0.77');
  });

  it('a fix that fails says why and leaves the findings', async () => {
    env({
      devicePassword: () => '',
      rpcAt: () => async (method) => (method === 'Shelly.GetDeviceInfo' ? { id: 'shellyplus1-1', auth_en: false } : {}),
    });
    await act(async () => root.render(<DeviceHealthCheck device={sensor} host="10.0.0.5" />));
    await click('🩺 Scan for issues');
    await until(() => text().includes('No local password set'));
    await click('🔧 Set vessel password');
    await until(() => text().includes('Fix failed: This vessel has no Shelly local password yet'));
    expect(text()).toContain('No local password set');
  });
});

describe('handing a GPS source to the hub', () => {
  let forgetGpsCredential = vi.fn();
  function Harness({ device }: { device: DeviceRecord }) {
    const draft = useDeviceDraft(device, () => {});
    return <HubGpsHandOff device={device} draft={draft} forgetGpsCredential={forgetGpsCredential} />;
  }
  const source: DeviceRecord = { id: 'mgt_gps_1', type: 'gps_source', role: 'GPS', name: 'P', gpsSource: 'peplink', gpsHost: '192.168.50.1', gpsPort: 443 };

  it('sends the sign-in, marks the source as the hub’s and forgets the local one', async () => {
    storage.setItem('lt_devices', JSON.stringify([source]));
    const sent: unknown[] = [];
    forgetGpsCredential = vi.fn();
    env({ hubGpsConfigure: async (c) => (sent.push(c), { host: '192.168.50.1', port: 443, username: 'admin', hasPassword: false }) });
    await act(async () => root.render(<Harness device={source} />));
    expect(text()).toContain('Let your hub read this instead.');
    await click('📤 Hand to hub');
    await until(() => text().includes('Hub is polling 192.168.50.1:443 as admin — no password stored.'));
    expect(sent).toEqual([{ kind: 'peplink', host: '192.168.50.1', port: 443, username: 'admin', password: '', devId: 'mgt_gps_1', enabled: true }]);
    expect(getDevices()[0].gpsViaHub).toBe(true);
    expect(forgetGpsCredential).toHaveBeenCalledWith('mgt_gps_1');
  });

  it('an NMEA feed sends its protocol, no sign-in; a failure without words says the hub was not reached', async () => {
    const sent: unknown[] = [];
    env({
      hubGpsConfigure: async (c) => {
        sent.push(c);
        throw new Error('');
      },
    });
    await act(async () => root.render(<Harness device={{ ...source, gpsSource: 'nmea', gpsProtocol: 'udp', gpsViaHub: true }} />));
    expect(text()).toContain('Polled by your hub.');
    expect(container.querySelector('input[type="password"]')).toBeNull();
    await click('📤 Send to hub');
    await until(() => text().includes('The hub could not be reached.'));
    expect(sent).toEqual([{ kind: 'nmea', host: '192.168.50.1', port: 443, protocol: 'udp', devId: 'mgt_gps_1', enabled: true }]);
  });
});

describe('usage history reset', () => {
  it.each([
    { r: { ok: true, cloudDocsDeleted: 0 }, want: 'Usage history cleared. The chart restarts with the next watering cycle.' },
    { r: { ok: true, cloudDocsDeleted: 1 }, want: 'Usage history cleared (1 cloud month removed). The chart restarts with the next watering cycle.' },
    { r: { ok: true, cloudDocsDeleted: 3 }, want: 'Usage history cleared (3 cloud months removed). The chart restarts with the next watering cycle.' },
    { r: { ok: false, cloudDocsDeleted: 0, code: 'forbidden_role' }, want: 'Local history cleared, but only an admin, co-owner or the owner can clear the cloud copy.' },
    {
      r: { ok: false, cloudDocsDeleted: 0, error: 'offline' },
      want: 'Local history cleared, but the cloud copy could not be removed: offline. Try again with a connection.',
    },
  ])('$want', ({ r, want }) => expect(resetResultText(r)).toBe(want));
});
