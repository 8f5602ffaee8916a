// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createManualClock } from '../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { takePendingDeviceLink } from '../../hub';
import { clearValveLiveState, publishValveLiveState, setDevicesEnvironment, storeShellyStatus } from '../../devices';
import { watchPortsKit } from '../../navigation/testing/watchPortsKit';
import { HubStatusCard, ConnectivitySection } from './Connectivity';
import { LAYOUT_KEY, RANGE_KEY } from './layout';
import { HISTORY_PREFIX } from './readingHistory';
import { SECTION_CHOICES_KEY } from './sections';
import { SystemsOverview } from './SystemsOverview';
import { SystemsView } from './SystemsView';
import { cleanup, click as press, mountRoot, text } from '../../core/base/testing/dom';

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
let root: Root;
let host: HTMLElement;
let storage: MemoryStorage;
let restoreReader: () => void;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem('lt_vessel_name', 'Sea Breeze');
  // Nothing reaches the LAN or the cloud: each test says what the sensors answer.
  restoreReader = setDevicesEnvironment({ shellyReader: { canDialLan: () => false, subscribeReport: () => () => {} } });
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restoreReader();
  setWebStorage(null);
});

const flood = { id: 'f1', type: 'shelly_sensor', role: 'Flood Sensor', name: 'Bilge', shellyDeviceId: 'shellyflood-1', localIp: '192.168.1.50' };
const climate = { id: 'e1', type: 'shelly_sensor', role: 'Environmental Sensor', name: 'Cabin', shellyDeviceId: 'shellyht-1', localIp: '192.168.1.51' };
const valve = { id: 'w1', type: 'linktap_valve', role: '', name: 'Tank fill', gatewayId: 'g1', taplinkerId: 't1' };
const hub = { id: 'hub_1', type: 'network_device', role: 'Hub', name: 'Saloon hub', hubRole: true, netAgentEnrolled: true };
const router = { id: 'r1', type: 'network_device', role: 'Router', name: 'Mast router' };
const devices = (...list: object[]) => storage.setItem('lt_devices', JSON.stringify(list));

const byLabel = (label: string) => host.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const buttonText = (t: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === t);
const tileOf = (id: string) => host.querySelector<HTMLElement>(`[data-tile="${id}"] .metric-card`);

function overview(clock = createManualClock(NOW)) {
  const navigate = vi.fn();
  const setSection = vi.fn();
  act(() => root.render(<SystemsOverview navigate={navigate} setSection={setSection} clock={clock} />));
  return { navigate, setSection, clock };
}

describe('the dashboard', () => {
  it('a flood sensor reporting water: its tile turns "Alert", the chip says "1 needs attention" and opens the Alerts view', async () => {
    devices(flood, climate);
    restoreReader();
    restoreReader = setDevicesEnvironment({
      shellyReader: {
        canDialLan: () => true,
        readLocal: async (ip) => (ip === flood.localIp ? { 'flood:0': { alarm: true } } : { 'temperature:0': { tC: 21 }, 'humidity:0': { rh: 55 } }),
        subscribeReport: () => () => {},
      },
    });
    const { navigate } = overview();
    await vi.waitFor(() => expect(tileOf('f1')?.dataset.level).toBe('crit'));
    expect(tileOf('f1')!.textContent).toContain('FLOOD');
    expect(tileOf('f1')!.textContent).toContain('Wet');
    expect(text()).toContain('🚤 Sea Breeze');
    const chip = host.querySelector<HTMLElement>('.status-chip')!;
    await vi.waitFor(() => expect(chip.textContent).toBe('1 needs attention'));
    expect(chip.getAttribute('aria-label')).toBe('Open alerts — 1 needs attention');
    await press(chip);
    expect(navigate).toHaveBeenCalledWith({ view: 'alerts' });
    const rows = [...host.querySelectorAll('[aria-label="System status"] .status-row')].map((r) => r.textContent);
    expect(rows).toEqual(['🚨BilgeAlert', '🌡️CabinNormal']);
    await vi.waitFor(() => expect(tileOf('e1')!.textContent).toContain('Humidity55%'));
  });

  it('a device critical now that also logged a danger entry counts once; another device’s warning adds one', async () => {
    devices(flood, climate);
    storeShellyStatus('shellyflood-1', { 'flood:0': { alarm: true } }, NOW - 60_000);
    storage.setItem('lt_event_log_f1', JSON.stringify([{ ts: NOW - 60_000, type: 'danger', message: 'Water detected' }]));
    overview();
    await vi.waitFor(() => expect(host.querySelector('.status-chip')!.textContent).toBe('1 needs attention'));
    storage.setItem('lt_event_log_e1', JSON.stringify([{ ts: NOW - 120_000, type: 'warning', message: 'Humid' }]));
    act(() => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
    expect(host.querySelector('.status-chip')!.textContent).toBe('2 need attention');
    const issues = [...host.querySelectorAll('.dash-issues li')].map((li) => li.textContent);
    expect(issues).toEqual(['🚨 Bilge — Water detected 1 min', '⚠️ Cabin — Humid 2 min']);
  });

  it('a critical sensor that stopped reporting stays "crit" and shows "Not connected"', async () => {
    devices(flood);
    storeShellyStatus('shellyflood-1', { 'flood:0': { alarm: true } }, NOW - 2 * 24 * 3600_000);
    overview();
    await vi.waitFor(() => expect(tileOf('f1')?.dataset.level).toBe('crit'));
    expect(tileOf('f1')!.querySelector('.metric-primary')!.textContent).toBe('Not connected');
    expect(tileOf('f1')!.querySelector('.metric-badge')).toBeNull();
  });

  it('a stored status announced later is newer than the last read: the tile follows it', async () => {
    devices(flood);
    storeShellyStatus('shellyflood-1', { 'flood:0': { alarm: false } }, NOW - 60_000);
    const { clock } = overview();
    await vi.waitFor(() => expect(tileOf('f1')!.textContent).toContain('Dry'));
    act(() => storeShellyStatus('shellyflood-1', { 'flood:0': { alarm: true } }, clock.now()));
    await vi.waitFor(() => expect(tileOf('f1')?.dataset.level).toBe('crit'));
    await vi.waitFor(() => expect(host.querySelector('.status-chip')!.textContent).toBe('1 needs attention'));
  });

  it('each new numeric reading is recorded and charted over the chosen range; a stored "2h" reads as 48 h', async () => {
    devices(climate);
    storage.setItem(RANGE_KEY, '2h');
    storage.setItem('lt_temp_unit', 'c');
    storage.setItem(HISTORY_PREFIX + 'e1', JSON.stringify([{ t: NOW - 3 * 3600_000, v: 19 }, { t: NOW - 30 * 60_000, v: 20 }]));
    storeShellyStatus('shellyht-1', { 'temperature:0': { tC: 21.5 } }, NOW - 1000);
    overview();
    await vi.waitFor(() => expect(JSON.parse(storage.getItem(HISTORY_PREFIX + 'e1')!)).toHaveLength(3));
    expect(buttonText('48 h')!.getAttribute('aria-pressed')).toBe('true');
    await vi.waitFor(() => expect(tileOf('e1')!.querySelector('.trend-gutter')!.textContent).toBe('21.5 °C19 °C'));
    await press(buttonText('1 h'));
    expect(storage.getItem(RANGE_KEY)).toBe('1h');
    expect(tileOf('e1')!.querySelector('.trend-gutter')!.textContent).toBe('21.5 °C20 °C');
  });

  it('a valve tile shows what its card read: 7.9 L/min under imperial units is 2.1 gal/min', async () => {
    devices(valve);
    act(() =>
      publishValveLiveState('w1', {
        isWatering: true,
        speed: 7.9,
        faults: { broken: null, leak: null, clog: null, cutoff: null },
        battery: 15,
        signal: 70,
        lastUpdated: NOW - 5000,
      }),
    );
    try {
      const { setSection } = overview();
      const tile = tileOf('w1')!;
      expect(tile.querySelector('.metric-primary')!.textContent).toBe('2.1');
      expect(tile.textContent).toContain('gal/min');
      expect(tile.textContent).toContain('OPEN');
      expect(tile.textContent).toContain('Valve battery15%');
      expect(tile.dataset.level).toBe('warn');
      await vi.waitFor(() => expect(host.querySelector('.status-chip')!.textContent).toBe('Normal · 1 active'));
      await press(tile);
      expect(setSection).toHaveBeenCalledWith('water');
    } finally {
      clearValveLiveState('w1');
    }
  });

  it.each([
    { name: 'no devices', list: [], layout: null, want: 'No devices yet. Add devices in Settings → Devices to populate your dashboard.' },
    { name: 'every tile hidden', list: [flood], layout: { order: [], hidden: ['f1'], wide: [] }, want: 'Every tile is hidden. Use ⚙️ Customize to bring some back.' },
  ])('$name: says so', ({ list, layout, want }) => {
    devices(...list);
    if (layout) storage.setItem(LAYOUT_KEY, JSON.stringify({ v1: layout }));
    overview();
    expect(text()).toContain(want);
    expect(text().includes('History')).toBe(list.length > 0);
  });

  it.each([
    { name: 'the empty Dashboard', draw: () => overview(), label: '+ Add a device', link: { add: 'chooser' } },
    { name: 'Connectivity without a router', draw: () => act(() => root.render(<ConnectivitySection />)), label: 'Settings → Devices → + Add a device → Router / Connectivity', link: { add: 'router' } },
  ])('$name opens “+ Add a device” in Settings → Devices', async ({ draw, label, link }) => {
    devices();
    draw();
    const views: unknown[] = [];
    const off = onWindowEvent(WINDOW_EVENTS.navigateView, (d) => views.push(d));
    await press([...host.querySelectorAll<HTMLElement>('button')].find((b) => b.textContent === label));
    off();
    expect(views).toEqual(['devices']);
    expect(takePendingDeviceLink()).toEqual(link);
  });
});

describe('customizing the dashboard', () => {
  it('reorders, widens, hides and brings back tiles, remembered per vessel; reset drops this vessel’s layout only', async () => {
    devices(flood, climate, hub);
    storage.setItem(LAYOUT_KEY, JSON.stringify({ v2: { order: ['x'], hidden: [], wide: [] } }));
    overview();
    await press(buttonText('⚙️ Customize'));
    expect(text()).toContain('← → to reorder · ↔ for double width · 🚫 to hide');
    const order = () => [...host.querySelectorAll<HTMLElement>('[data-tile]')].map((t) => t.dataset.tile);
    expect(order()).toEqual(['f1', 'e1', 'hub_1']);
    const control = (id: string, name: string) => host.querySelector<HTMLButtonElement>(`[data-tile="${id}"] [aria-label="${name}"]`)!;
    expect(control('f1', 'Move earlier').disabled).toBe(true);
    expect(control('hub_1', 'Move later').disabled).toBe(true);
    await press(control('f1', 'Move later'));
    expect(order()).toEqual(['e1', 'f1', 'hub_1']);
    await press(control('hub_1', 'Double width'));
    expect(control('hub_1', 'Double width').getAttribute('aria-pressed')).toBe('true');
    await press(control('f1', 'Hide tile'));
    expect(order()).toEqual(['e1', 'hub_1']);
    expect(byLabel('Hidden tiles')!.textContent).toBe('Hidden (1)👁 Bilge');
    expect(JSON.parse(storage.getItem(LAYOUT_KEY)!).v1).toEqual({ order: ['e1', 'f1', 'hub_1'], hidden: ['f1'], wide: ['hub_1'] });
    await press(buttonText('👁 Bilge'));
    expect(order()).toEqual(['e1', 'f1', 'hub_1']);
    await press(buttonText('↺ Reset layout'));
    expect(JSON.parse(storage.getItem(LAYOUT_KEY)!)).toEqual({ v2: { order: ['x'], hidden: [], wide: [] } });
    expect(order()).toEqual(['f1', 'e1', 'hub_1']);
    await press(buttonText('✓ Done'));
    expect(host.querySelector('[aria-label="Move earlier"]')).toBeNull();
  });

  it('the Pages row shows or hides section buttons and announces it', async () => {
    devices(climate);
    overview();
    await press(buttonText('⚙️ Customize'));
    const announced = vi.fn();
    window.addEventListener(WINDOW_EVENTS.systemsTabsUpdated, announced);
    try {
      await press(byLabel('Hide the Climate page button'));
      await press(byLabel('Show the Water page button'));
      expect(JSON.parse(storage.getItem(SECTION_CHOICES_KEY)!)).toEqual({ v1: { environment: 'hidden', water: 'shown' } });
      expect(announced).toHaveBeenCalledTimes(2);
      expect(byLabel('Show the Climate page button')).not.toBeNull();
    } finally {
      window.removeEventListener(WINDOW_EVENTS.systemsTabsUpdated, announced);
    }
  });

  it('another vessel leaves edit mode and reads its own layout', async () => {
    devices(flood, climate);
    storage.setItem(LAYOUT_KEY, JSON.stringify({ v2: { order: ['e1'], hidden: [], wide: [] } }));
    overview();
    await press(buttonText('⚙️ Customize'));
    storage.setItem('lt_active_vehicle_id', 'v2');
    act(() => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
    expect(buttonText('⚙️ Customize')).toBeDefined();
    expect([...host.querySelectorAll<HTMLElement>('[data-tile]')].map((t) => t.dataset.tile)).toEqual(['e1', 'f1']);
  });
});

describe('the Vessel view', () => {
  function view(section: string, active = true) {
    const setSection = vi.fn();
    act(() =>
      root.render(
        <SystemsView active={active} section={section as 'dashboard'} setSection={setSection} navigate={() => {}} watchPorts={watchPortsKit().ports} />,
      ),
    );
    return setSection;
  }
  const sectionButtons = () => [...host.querySelectorAll('nav.subnav button')].map((b) => b.textContent);

  it('only an environmental sensor: Dashboard, Climate, Location and Away Mode', () => {
    devices(climate);
    view('dashboard');
    expect(sectionButtons()).toEqual(['📊Dashboard', '🌡️Climate', '📍Location', '👋Away Mode']);
  });

  it('hiding Water while viewing it keeps its button until the section changes; an unknown stored choice is ignored', () => {
    devices(valve);
    storage.setItem(SECTION_CHOICES_KEY, JSON.stringify({ v1: { water: 'hidden', power: 'maybe' } }));
    view('water');
    expect(sectionButtons()).toContain('💧Water');
    expect(sectionButtons()).not.toContain('🔋Power');
    view('dashboard');
    expect(sectionButtons()).not.toContain('💧Water');
  });

  it('the Water section stays mounted, hidden, while another section shows', () => {
    devices();
    view('dashboard');
    const water = host.querySelector('[aria-label="Fresh Water Systems"]')!;
    expect(water.closest('[hidden]')).not.toBeNull();
    view('water');
    expect(host.querySelector('[aria-label="Fresh Water Systems"]')).toBe(water);
    expect(water.closest('[hidden]')).toBeNull();
  });

  it.each([
    { section: 'power', shows: ['Batteries (10-26v)', 'Shore Power (120v/240v)'] },
    { section: 'flood', shows: ['High Water / Flood Sensors'] },
    { section: 'environment', shows: ['Environment (Temp / Humidity)'] },
    { section: 'location', shows: ['GPS health card', '⚓ Anchor alarm'] },
    { section: 'presence', shows: ['Away Mode'] },
  ])('the $section section draws its own screen, never a placeholder', async ({ section, shows }) => {
    devices();
    view(section);
    for (const want of shows) await vi.waitFor(() => expect(text()).toContain(want));
    expect(text()).not.toContain('not available yet');
  });

  it('the section buttons move between sections', async () => {
    devices(climate);
    const setSection = view('dashboard');
    await press([...host.querySelectorAll<HTMLElement>('nav.subnav button')].find((b) => b.textContent === '🌡️Climate'));
    expect(setSection).toHaveBeenCalledWith('environment');
  });
});

describe('the Connectivity section', () => {
  it.each([
    { name: 'no router', list: [hub], want: 'No router added yet', not: 'not available yet' },
    { name: 'a router: its own card', list: [hub, router], want: '📶 Mast router', not: 'No router added yet' },
  ])('$name', ({ list, want, not }) => {
    devices(...list);
    act(() => root.render(<ConnectivitySection />));
    expect(text()).toContain(want);
    expect(text()).not.toContain(not);
  });

  it.each([
    {
      what: 'the hub answering on the vessel’s network',
      ask: async () => ({ name: 'saloon', version: '2.4.1' }),
      want: '⚠️ This computer cannot reach the cloud right now — the hub answers it on the vessel’s network',
    },
    {
      what: 'the hub not answering either',
      ask: async () => Promise.reject(new Error('Could not reach the server.')),
      want: '⚠️ This computer cannot reach the cloud or the hub right now',
    },
  ])('with the cloud out of reach and a fresh heartbeat, never “Online”: $what', async ({ ask, want }) => {
    const clock = createManualClock(NOW);
    const poll = { clock, isVisible: () => true, onVisibilityChange: () => () => {} };
    // The heartbeat last seen here is a minute old: "Online — reporting to the cloud" by its age.
    const beat = { at: NOW - 60_000 };
    await act(async () =>
      root.render(<HubStatusCard device={hub as never} askStatus={ask} poll={poll} clock={clock} useCloud={() => false} useHeartbeat={() => beat} />),
    );
    const headline = () => host.querySelector('.hub-card-headline')!.textContent;
    await vi.waitFor(() => expect(headline()).toBe(want));
    expect(text()).not.toContain('Online');
    expect(text()).toContain('The last heartbeat this computer saw reached the cloud 1 min ago');
  });

  it('the hub card asks the hub at once and every 30 s while the page is visible, and shows version and platform', async () => {
    const clock = createManualClock(NOW);
    let visible = true;
    const visibility = new Set<() => void>();
    const poll = { clock, isVisible: () => visible, onVisibilityChange: (fn: () => void) => (visibility.add(fn), () => visibility.delete(fn)) };
    const askStatus = vi.fn(async () => ({ name: 'saloon', version: '2.4.1', platform: 'linux', uptime: 7200 }));
    await act(async () => root.render(<HubStatusCard device={hub as never} askStatus={askStatus} poll={poll} clock={clock} />));
    await vi.waitFor(() => expect(text()).toContain('v2.4.1 · linux · up 2 h'));
    expect(text()).toContain('Saloon hubHUB');
    expect(text()).toContain('Waiting for its first report…');
    expect(text()).toContain('No heartbeat in the cloud yet');
    expect(askStatus).toHaveBeenCalledTimes(1);
    await act(async () => clock.advance(30_000));
    expect(askStatus).toHaveBeenCalledTimes(2);
    visible = false;
    act(() => visibility.forEach((f) => f()));
    act(() => clock.advance(90_000));
    expect(askStatus).toHaveBeenCalledTimes(2);
  });
});
