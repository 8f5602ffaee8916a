// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { takePendingDeviceLink } from '../../../hub';
import { clearVesselWifiPasswords } from '../../shared/vesselWifi';
import { VesselWifiCard, maskedPassword } from './VesselWifiCard';
import { button as findButton, cleanup, flush as flushFor, mountRoot, type } from '../../../core/base/testing/dom';

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  setWebStorage(storage);
  clearVesselWifiPasswords();
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
});

const flush = () => flushFor(10);
const render = () => act(async () => root.render(<VesselWifiCard />));
const button = (label: string) => findButton(label)!;

describe('the vessel Wi-Fi card', () => {
  it('saves a network, masks its password until revealed, and forgets it', async () => {
    storage.setItem('lt_my_role', 'coowner');
    await render();
    expect(container.textContent).toContain('No network saved for this vessel yet.');
    await act(async () => button('+ Save a network').click());
    await type('#vessel-wifi-ssid', 'BoatNet');
    await type('#vessel-wifi-pass', 'harbour-5');
    await act(async () => button('Save').click());
    await flush();
    expect(container.textContent).toContain('BoatNet · •••••••••');
    expect(container.textContent).toContain('Saved on this device.');
    expect(storage.getItem('sh_wifi_v_boat')).not.toContain('harbour-5');
    await act(async () => button('👁️ Reveal').click());
    expect(container.textContent).toContain('BoatNet · harbour-5');
    await act(async () => button('Forget').click());
    await flush();
    expect(container.textContent).toContain('Network forgotten.');
    expect(storage.getItem('sh_wifi_v_boat')).toBeNull();
  });

  it.each([
    { what: 'a member without the right', setup: (s: MemoryStorage) => s.setItem('lt_my_role', 'control'), want: 'Only the owner or a co-owner can see or change the vessel’s network password.' },
    {
      what: 'a vessel with a router',
      setup: (s: MemoryStorage) => s.setItem('lt_devices', JSON.stringify([{ id: 'mgt_net_001122334455', name: 'Mast Router', type: 'network_device', role: 'Router' }])),
      want: '🔒 Controlled by Mast Router.',
    },
  ])('$what', async ({ setup, want }) => {
    setup(storage);
    await render();
    expect(container.textContent).toContain(want);
  });

  it('“Open router settings →” opens Settings → Devices on the router’s row', async () => {
    storage.setItem('lt_devices', JSON.stringify([{ id: 'mgt_net_001122334455', name: 'Mast Router', type: 'network_device', role: 'Router' }]));
    await render();
    const views: unknown[] = [];
    const off = onWindowEvent(WINDOW_EVENTS.navigateView, (d) => views.push(d));
    await act(async () => button('Open router settings →').click());
    off();
    expect(views).toEqual(['devices']);
    expect(takePendingDeviceLink()).toBe('mgt_net_001122334455');
  });

  it('masks at most 12 characters', () => expect(maskedPassword('x'.repeat(30))).toBe('•'.repeat(12)));
});
