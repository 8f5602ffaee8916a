// @vitest-environment jsdom
// The hub-managed router panel against scripted hub answers, on a manual clock.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { setRoutersEnvironment } from '../routersEnvironment';
import { HubRouterPanel, type HubRouterCalls } from './HubRouterPanel';
import { button, cleanup, mountRoot } from '../../core/base/testing/dom';

let root: Root;
let container: HTMLElement;
let storage: MemoryStorage;
let clock: ManualClock;
let restore: () => void;
let sent: Record<string, unknown>[];
let listCalls: number;

const dish: DeviceRecord = {
  id: 'mgt_net_dish01',
  name: 'Dish',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'starlink',
  netManagedBy: 'hub',
  netHost: '192.168.100.1',
  netAgentEnrolled: true,
  netProvidesGps: true,
};
const cradle: DeviceRecord = {
  id: 'mgt_net_cp0001',
  name: 'Mast',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'cradlepoint',
  netManagedBy: 'hub',
  netHost: '192.168.0.1',
  netAgentEnrolled: true,
  netProvidesGps: true,
};
const gps = (id: string, routerId: string): DeviceRecord => ({
  id,
  name: `${id} GPS`,
  type: 'gps_source',
  role: 'GPS',
  gpsRouterId: routerId,
  gpsHost: '192.168.0.1',
  gpsPort: 443,
});

function scripted(entries: unknown[], answers: Record<string, unknown> = {}): HubRouterCalls {
  return {
    list: async () => {
      listCalls++;
      return entries;
    },
    action: async (a) => {
      sent.push(a);
      const answer = answers[a.action];
      if (answer instanceof Error) throw answer;
      return answer ?? {};
    },
  };
}

async function mount(device: DeviceRecord, calls: HubRouterCalls) {
  await act(async () => {
    root.render(<HubRouterPanel device={device} setDevices={() => {}} calls={calls} />);
  });
  await act(async () => {});
}

const click = async (el: HTMLElement | undefined) => {
  await act(async () => el!.click());
  await act(async () => {});
};
const checkbox = () => container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  clock = createManualClock();
  restore = setRoutersEnvironment({ common: { clock, randomId: (n) => 'x'.repeat(n) } });
  sent = [];
  listCalls = 0;
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

describe('HubRouterPanel', () => {
  it('a Starlink that is not connected: the dish texts, 9200 and the longer reboot warning', async () => {
    storage.setItem('lt_devices', JSON.stringify([dish]));
    await mount(
      dish,
      scripted([
        {
          id: dish.id,
          pollSecs: 300,
          gpsEnabled: true,
          gpsSupported: 'yes',
          state: { wan: { wan: 'starlink', up: false }, dish: { signalPct: 80, obstructionPct: 3, gpsSats: 9 } },
        },
      ]),
    );
    expect(container.textContent).toContain("Managed by the vessel's hub — it reads this dish every 5 min and reports for it.");
    expect(container.textContent).toContain('⚠️ Not connected · signal 80%');
    expect(container.textContent).toContain('Obstruction: 3% of the sky');
    expect(container.textContent).toContain('GPS: on, no fix yet · 9 satellites');
    expect(container.querySelector<HTMLInputElement>('input[placeholder="9200"]')).not.toBeNull();
    await click(button('🔄 Reboot dish'));
    expect(container.textContent).toContain('Reboot now? The vessel goes offline for a few minutes while the dish finds satellites again.');
  });

  it('reads the list every 15 s and clears a ✓ message after 4 s', async () => {
    await mount(dish, scripted([{ id: dish.id, state: {} }], { refresh: { id: dish.id, state: { wan: { up: true } } } }));
    expect(listCalls).toBe(1);
    await act(async () => clock.advance(15_000));
    expect(listCalls).toBe(2);
    await click(button('↻ Read now'));
    expect(container.textContent).toContain('✓ Read from the router just now.');
    expect(container.textContent).toContain('✅ Online');
    await act(async () => clock.advance(4_000));
    expect(container.textContent).not.toContain('Read from the router just now.');
  });

  it('GPS off removes every GPS source linked to the router', async () => {
    storage.setItem('lt_devices', JSON.stringify([cradle, gps('g1', cradle.id), gps('g2', cradle.id), gps('g3', 'other')]));
    await mount(cradle, scripted([{ id: cradle.id, gpsEnabled: true, gpsSupported: 'yes', state: {} }]));
    await act(async () => checkbox().click());
    await act(async () => {});
    expect(sent).toEqual([{ action: 'gps', id: cradle.id, gpsEnabled: false }]);
    expect(getDevices().map((d) => d.id)).toEqual([cradle.id, 'g3']);
    expect(getDevices()[0].netProvidesGps).toBe(false);
    expect(container.textContent).toContain('✓ GPS is off — the router’s GPS device was removed.');
  });

  it('GPS on makes a primary GPS source when the vessel has none', async () => {
    storage.setItem('lt_devices', JSON.stringify([{ ...cradle, netProvidesGps: false }]));
    await mount(cradle, scripted([{ id: cradle.id, gpsEnabled: false, gpsSupported: 'yes', state: {} }]));
    await act(async () => checkbox().click());
    await act(async () => {});
    expect(sent).toEqual([{ action: 'gps', id: cradle.id, gpsEnabled: true, gpsDevId: 'mgt_gps_xxxxxxxxx' }]);
    expect(getDevices()[1]).toMatchObject({ id: 'mgt_gps_xxxxxxxxx', gpsRouterId: cradle.id, gpsPrimary: true, gpsPollSec: 120 });
  });

  it('an APN mode it cannot show blocks Apply', async () => {
    await mount(cradle, scripted([{ id: cradle.id, state: {} }], { apn: { mode: 'profile-3', apn: '' } }));
    const apply = () => button('Apply')!;
    expect(apply().disabled).toBe(true);
    await click(button('Load'));
    expect(container.textContent).toContain('The router\'s APN is set to “profile-3”, which this panel cannot show. Change it on the router itself.');
    expect(apply().disabled).toBe(true);
  });

  it('an address change moves the linked GPS sources too', async () => {
    storage.setItem('lt_devices', JSON.stringify([cradle, gps('g1', cradle.id), gps('g3', 'other')]));
    await mount(cradle, scripted([{ id: cradle.id, state: {} }]));
    const [hostInput, portInput] = [...container.querySelectorAll<HTMLInputElement>('.router-section-body input')].filter(
      (i) => i.type !== 'checkbox' && i.type !== 'radio' && i.type !== 'password' && !i.placeholder.includes('admin') && !i.placeholder.includes('vzw'),
    );
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      set.call(hostInput, '192.168.0.254');
      hostInput.dispatchEvent(new Event('input', { bubbles: true }));
      set.call(portInput, '8443');
      portInput.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const save = [...container.querySelectorAll('button')].filter((b) => b.textContent === 'Save')[0];
    await click(save);
    expect(sent).toEqual([{ action: 'add', id: cradle.id, host: '192.168.0.254', port: 8443 }]);
    const byId = Object.fromEntries(getDevices().map((d) => [d.id, d]));
    expect(byId[cradle.id]).toMatchObject({ netHost: '192.168.0.254', netPort: 8443 });
    expect(byId.g1).toMatchObject({ gpsHost: '192.168.0.254', gpsPort: 8443 });
    expect(byId.g3).toMatchObject({ gpsHost: '192.168.0.1', gpsPort: 443 });
  });

  it('a router the hub does not list says so', async () => {
    await mount(cradle, scripted([{ id: 'someone-else', state: {} }]));
    expect(container.textContent).toContain('⚠️ The hub does not list this router — it may have been removed on the hub. Remove and re-add it.');
  });
});
