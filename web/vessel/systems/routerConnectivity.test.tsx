// @vitest-environment jsdom
// The Vessel view's routers: the dashboard's router tiles and the Connectivity section's
// router cards read each router's report from the fake cloud's realtime feed (127.0.0.1),
// judged on the page's clock.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs, feedOptionsAs } from '../../../tests/fakes/cloud/configTestKit';
import { createManualClock, type ManualClock } from '../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { attachFeed, createFeed } from '../../core/feed';
import { DeviceConfigList } from '../../devices/screens';
import { setRoutersEnvironment } from '../../routers';
import { SETTINGS_DEVICE_PANELS } from '../settings/devices/devicePanels';
import { ConnectivitySection } from './Connectivity';
import { SystemsOverview } from './SystemsOverview';
import { cleanup, mountRoot, text, until as waitUntil } from '../../core/base/testing/dom';

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const MIN = 60_000;
const HOUR = 60 * MIN;

let cloud: FakeCloud;
let storage: MemoryStorage;
let clock: ManualClock;
let host: HTMLElement;
let root: Root;
const undo: (() => void)[] = [];

beforeEach(async () => {
  cloud = await startFakeCloud();
  cloud.setDoc('vehicles/v1', { owner: 'u1', allowedUsers: ['u1'], members: { u1: { role: 'owner' } } });
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v1');
  clock = createManualClock(NOW);
  const feed = createFeed({ ...feedOptionsAs(cloud, 'u1'), storage });
  const detach = attachFeed(feed);
  feed.start();
  undo.push(() => {
    detach();
    feed.stop();
  });
  // A browser build: nothing dials the vessel network; the cards' cloud calls reach the fake.
  undo.push(setRoutersEnvironment({ common: { canDialLan: () => false, clock, cloudOptions: () => cloudAs(cloud, 'u1') } }));
  ({ host, root } = mountRoot());
});
afterEach(async () => {
  cleanup();
  while (undo.length) undo.pop()!();
  setWebStorage(null);
  await cloud.close();
});

const router = (id: string, extra: object = {}) => ({ id, type: 'network_device', role: 'Router', name: `Router ${id}`, netVendor: 'glinet', ...extra });
const devices = (...list: object[]) => storage.setItem('lt_devices', JSON.stringify(list));
const report = (id: string, doc: Record<string, unknown>) => cloud.setDoc(`vehicles/v1/sensorState/${id}`, doc);

const tile = (id: string) => {
  const card = host.querySelector<HTMLElement>(`[data-tile="${id}"] .metric-card`);
  return card
    ? {
        primary: card.querySelector('.metric-primary')?.textContent ?? '',
        secondary: card.querySelector('.metric-secondary')?.textContent ?? '',
        level: card.dataset.level,
      }
    : null;
};

const until = (what: () => boolean) => waitUntil(what, 'the page');

const lte = { carrier: 'Harbour Mobile', mode: 'LTE', sim: 'ok', rsrp: -95, wan: 'lte', up: 1 };

describe('the router tiles', () => {
  const cases = [
    { what: 'no report, agent enrolled', record: { netAgentEnrolled: true }, doc: null, primary: 'Waiting for its first report…', secondary: '', level: 'none' },
    { what: 'no report, no agent', record: {}, doc: null, primary: 'Not reporting to the cloud yet', secondary: '', level: 'none' },
    { what: 'a fresh cellular report', record: {}, doc: { ts: NOW - 10 * MIN, extra: lte }, primary: '✅ Harbour Mobile · LTE', secondary: 'signal fair (-95 dBm) · cellular', level: 'ok' },
    { what: 'no SIM and the uplink down', record: {}, doc: { ts: NOW - MIN, sim: 'missing', wan: 'lte', up: '0' }, primary: '⚠️ No SIM detected', secondary: 'cellular (down)', level: 'warn' },
    { what: 'a report older than the offline threshold', record: {}, doc: { ts: NOW - 7 * HOUR, extra: lte }, primary: '⚠️ Not connected', secondary: 'cellular', level: 'warn' },
    {
      what: 'a hub-managed dish in an outage',
      record: { netVendor: 'starlink', netManagedBy: 'hub' },
      doc: { ts: NOW - MIN, wan: 'starlink', up: 0, outage: 'obstructed' },
      primary: '⚠️ Starlink outage — obstructed',
      secondary: 'Starlink (down)',
      level: 'warn',
    },
    { what: 'a modem with no uplink kind', record: {}, doc: { ts: NOW - MIN, sim: 'ok', wan: 'none' }, primary: '✅ Connected', secondary: 'no uplink', level: 'ok' },
    { what: 'a report with nothing to judge', record: { netAgentEnrolled: true }, doc: { ts: NOW - MIN, dataMb: 12 }, primary: 'Waiting for its first report…', secondary: '', level: 'none' },
  ];

  it('each tile shows its router’s report, its uplink and its level', async () => {
    const ids = cases.map((_, i) => `r${i}`);
    devices(...cases.map((c, i) => router(ids[i], c.record)));
    cases.forEach((c, i) => c.doc && report(ids[i], c.doc));
    act(() => root.render(<SystemsOverview navigate={() => {}} setSection={() => {}} clock={clock} />));
    const want = cases.map((c) => ({ what: c.what, primary: c.primary, secondary: c.secondary, level: c.level }));
    const seen = () => cases.map((c, i) => ({ what: c.what, ...tile(ids[i]) }));
    await until(() => JSON.stringify(seen()) === JSON.stringify(want)).catch(() => expect(seen()).toEqual(want));
    // Three routers need a look; nothing is critical.
    expect(host.querySelector('.status-chip')!.textContent).toBe('Normal · 3 active');
  });

  it('follows a new report, and turns to "Not connected" once the report grows stale', async () => {
    devices(router('r1', { netAgentEnrolled: true }));
    act(() => root.render(<SystemsOverview navigate={() => {}} setSection={() => {}} clock={clock} />));
    await until(() => tile('r1')?.primary === 'Waiting for its first report…');
    report('r1', { ts: NOW, extra: lte });
    await until(() => tile('r1')?.primary === '✅ Harbour Mobile · LTE');
    expect(tile('r1')!.level).toBe('ok');
    // Six hours is the default device offline threshold; the tile judges again each minute.
    act(() => clock.advance(6 * HOUR + 2 * MIN));
    await until(() => tile('r1')?.primary === '⚠️ Not connected');
    expect(tile('r1')!.level).toBe('warn');
  });
});

describe('the Connectivity section', () => {
  it('lists a router card for each enabled router, with its last report, and none for a hub or a disabled router', async () => {
    devices(
      { id: 'hub_1', type: 'network_device', role: 'Hub', name: 'Saloon hub', hubRole: true },
      router('r1', { name: 'Mast router', netAgentEnrolled: true, netFirmware: '4.5.2' }),
      router('r2', { name: 'Spare router', enabled: false }),
      router('r3', { name: 'Dish', netVendor: 'starlink', netManagedBy: 'hub' }),
    );
    report('r1', { ts: NOW - 10 * MIN, extra: { ...lte, dataMb: 812 } });
    act(() => root.render(<ConnectivitySection />));
    await until(() => text().includes('Reported by the router 10 min ago'));
    const cards = [...host.querySelectorAll('.router-card')];
    expect(cards.map((c) => c.querySelector('strong')!.textContent)).toEqual(['📶 Mast routerHUB-LITE', '📶 Dish']);
    expect(cards[0].textContent).toContain('✅ Harbour Mobile · LTE — signal fair (-95 dBm)');
    expect(cards[0].textContent).toContain('Uplink: cellular · Signal: fair (-95 dBm) · Data used: 812 MB');
    expect(cards[0].textContent).toContain('☁️ reporting');
    // The hub-managed dish has no report yet; the hub can be asked to read it.
    expect(cards[1].textContent).toContain('No status yet. Turn on cloud reporting');
    expect(cards[1].textContent).toContain('🔄 Check now');
    expect(text()).not.toContain('not available yet');
  });
});

describe('the device list hosts the router panels', () => {
  const openSettings = async () => {
    const open = [...host.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Device Settings' || b.textContent?.trim() === 'Device Settings');
    if (!open) throw new Error(text());
    await act(async () => open.click());
  };

  it.each([
    { name: 'an app-managed router', record: router('mgt_net_1', { netHost: '192.168.8.1' }), shows: '🔒 Security' },
    { name: 'a hub-managed router', record: router('mgt_net_2', { netHost: '192.168.8.1', netManagedBy: 'hub' }), shows: 'Managed by the vessel\'s hub' },
  ])('$name opens its settings panel', async ({ record, shows }) => {
    devices(record);
    await act(async () => root.render(<DeviceConfigList panels={SETTINGS_DEVICE_PANELS} />));
    await openSettings();
    expect(text()).toContain(shows);
    expect(text()).not.toContain('is not available yet in this version of the app.');
  });
});
