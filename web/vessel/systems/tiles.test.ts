import { describe, expect, it } from 'vitest';

import {
  ALL_HIDDEN_TEXT,
  NO_DEVICES_TEXT,
  dashboardTiles,
  emptyDashboardText,
  hubCardView,
  hubTileView,
  levelRank,
  pageButtonName,
  routerTileView,
  sensorTileView,
  statusChip,
  systemStatusRows,
  tileStyle,
  valveTileView,
  vesselTitle,
  type HubCardInput,
  type Level,
  type SensorTileInput,
  type TileDevice,
  type ValveTileInput,
} from './tiles';

const dev = (id: string, type: string, role = '', extra: Partial<TileDevice> = {}): TileDevice => ({ id, type, role, ...extra });

describe('tile order', () => {
  it('valves, then sensors by level then role (a role outside the list first), then network devices', () => {
    const devices = [
      dev('hub_1', 'network_device', 'Hub'),
      dev('env', 'shelly_sensor', 'Environmental Sensor'),
      dev('flood', 'shelly_sensor', 'Flood Sensor'),
      dev('odd', 'shelly_sensor', 'Tank Sensor'),
      dev('low', 'shelly_sensor', 'Low Power Sensor'),
      dev('high', 'shelly_sensor', 'High Power Sensor'),
      dev('v1', 'linktap_valve'),
      dev('off', 'shelly_sensor', 'Flood Sensor', { enabled: false }),
      dev('r1', 'network_device', 'Router'),
      dev('gps', 'gps_source'),
    ];
    const levels: Record<string, Level> = { env: 'crit', high: 'warn', low: 'warn', flood: 'ok' };
    const tiles = dashboardTiles(devices, levels, (d) => d.id.startsWith('hub_'));
    expect(tiles.map((t) => `${t.kind}:${t.id}`)).toEqual([
      'valve:v1',
      'sensor:env',
      'sensor:low',
      'sensor:high',
      'sensor:flood',
      'sensor:odd',
      'hub:hub_1',
      'router:r1',
    ]);
  });

  it('sorts unreported sensors with "none" and by role', () => {
    const tiles = dashboardTiles(
      [dev('sw', 'shelly_sensor', 'Switch'), dev('x', 'shelly_sensor', 'Other'), dev('f', 'shelly_sensor', 'Flood Sensor')],
      {},
      () => false,
    );
    expect(tiles.map((t) => t.id)).toEqual(['x', 'f', 'sw']);
  });

  it.each([['crit', 0], ['warn', 1], ['ok', 2], ['none', 3], ['bogus', 3]])('level %s ranks %d', (l, want) =>
    expect(levelRank(l)).toBe(want),
  );

  it.each([
    [dev('a', 'shelly_sensor', 'Flood Sensor'), '🚨', '#3b82f6', 'flood'],
    [dev('a', 'shelly_sensor', 'High Power Sensor'), '⚡', '#f59e0b', 'power'],
    [dev('a', 'shelly_sensor', 'toString'), '📟', '#64748b', 'power'],
    [dev('a', 'linktap_valve'), '💧', '#0b7a4c', 'water'],
    [dev('a', 'network_device', 'Router'), '📶', '#a78bfa', 'connectivity'],
  ])('style of %j', (d, icon, colour, section) => expect(tileStyle(d)).toEqual({ icon, colour, section }));

  it('a hub is drawn as the computer it is, a router with the signal', () => {
    expect(tileStyle(dev('hub_1', 'network_device', 'Hub'), 'hub')).toEqual({ icon: '🖥️', colour: '#a78bfa', section: 'connectivity' });
    expect(tileStyle(dev('r', 'network_device', 'Router'), 'router').icon).toBe('📶');
  });
});

describe('status chip', () => {
  it.each<[string, Record<string, Level>, string[], string, boolean, string[]?]>([
    ['all well', { a: 'ok', b: 'none' }, [], 'All systems normal', false],
    ['a flood on a valve whose tile reads well', { v: 'ok', a: 'ok' }, [], '1 needs attention', true, ['v']],
    ['a flood on a valve that also logged it, beside a critical sensor', { v: 'warn', a: 'crit' }, ['v'], '2 need attention', true, ['v']],
    ['two active', { a: 'warn', b: 'warn', c: 'ok' }, [], 'Normal · 2 active', false],
    ['one critical that also logged a danger entry', { a: 'crit' }, ['a'], '1 needs attention', true],
    ['a critical and another device’s issue', { a: 'crit', b: 'ok' }, ['b'], '2 need attention', true],
    ['an issue of a device without a tile', { a: 'warn' }, ['gone'], '1 needs attention', true],
  ])('%s', (_name, levels, issueIds, text, alert, floodedIds = []) => {
    const chip = statusChip(levels, issueIds.map((deviceId) => ({ deviceId })), floodedIds);
    expect(chip).toEqual({ text, alert, ariaLabel: `Open alerts — ${text}` });
  });

  it('names the vessel and the empty dashboards', () => {
    expect(vesselTitle('')).toBe('My Vessel');
    expect(vesselTitle('Sea Biscuit')).toBe('Sea Biscuit');
    expect(emptyDashboardText(0, 0)).toBe(NO_DEVICES_TEXT);
    expect(emptyDashboardText(3, 0)).toBe(ALL_HIDDEN_TEXT);
    expect(emptyDashboardText(3, 1)).toBeNull();
    expect(pageButtonName('Water', true)).toBe('Hide the Water page button');
    expect(pageButtonName('Away Mode', false)).toBe('Show the Away Mode page button');
  });
});

describe('sensor tile', () => {
  const reading = (level: Level): SensorTileInput['reading'] => ({
    primary: 'WET',
    unit: '',
    secondary: 'Bilge',
    badge: { t: 'ALERT', c: '#b3271b' },
    level,
  });

  it.each<[string, Level, boolean, Partial<ReturnType<typeof sensorTileView>>]>([
    ['a critical sensor going offline', 'crit', true, { primary: 'Not connected', unit: '', secondary: '', badge: null, level: 'crit' }],
    ['a normal sensor going offline', 'ok', true, { primary: 'Not connected', badge: null, level: 'warn' }],
    ['no data going offline', 'none', true, { primary: 'Not connected', level: 'warn' }],
    ['online', 'crit', false, { primary: 'WET', secondary: 'Bilge', badge: { text: 'ALERT', colour: '#b3271b' }, level: 'crit' }],
  ])('%s', (_name, level, offline, want) =>
    expect(sensorTileView({ role: 'Flood Sensor', reading: reading(level), offline, battery: 50 })).toMatchObject(want),
  );

  it.each<[string, Partial<SensorTileInput>, unknown[]]>([
    ['flood battery low', { role: 'Flood Sensor', battery: 20 }, [{ label: 'Sensor battery', value: '20%', colour: '#b3271b' }]],
    ['flood battery fine', { role: 'Flood Sensor', battery: 20.6 }, [{ label: 'Sensor battery', value: '21%', colour: '#0b7a4c' }]],
    ['humidity', { role: 'Environmental Sensor', humidity: 55.4 }, [{ label: 'Humidity', value: '55%', meter: 55 }]],
    ['no stats offline', { role: 'Environmental Sensor', humidity: 55, offline: true }, []],
    ['no humidity known', { role: 'Environmental Sensor', humidity: null }, []],
  ])('stats: %s', (_name, over, want) =>
    expect(sensorTileView({ role: '', reading: reading('ok'), offline: false, ...over }).stats).toMatchObject(want),
  );
});

describe('valve tile', () => {
  const base: ValveTileInput = {
    name: '',
    offline: false,
    level: 'ok',
    isWatering: true,
    flowLpm: 7.9,
    fault: null,
    battery: 80,
    signal: 64,
    todayLitres: 100,
    dayIsToday: true,
    imperial: true,
  };

  it.each<[string, Partial<ValveTileInput>, { badge: string | null; primary: string; unit: string }]>([
    ['7.9 L/min under imperial units', {}, { badge: 'OPEN', primary: '2.1', unit: 'gal/min' }],
    ['7.9 L/min under metric units', { imperial: false }, { badge: 'OPEN', primary: '7.9', unit: 'L/min' }],
    ['open without a flow', { flowLpm: null }, { badge: 'OPEN', primary: 'Open', unit: '' }],
    ['closed', { isWatering: false }, { badge: 'CLOSED', primary: 'Closed', unit: '' }],
    ['no watering state', { isWatering: null }, { badge: null, primary: '—', unit: '' }],
    ['a fault', { isWatering: false, fault: 'Leak', level: 'crit' }, { badge: 'LEAK', primary: 'Closed', unit: '' }],
    ['offline', { offline: true }, { badge: null, primary: 'Not connected', unit: '' }],
  ])('%s', (_name, over, want) => {
    const v = valveTileView({ ...base, ...over });
    expect({ badge: v.badge?.text ?? null, primary: v.primary, unit: v.unit }).toEqual(want);
  });

  it('colours a fault red and names the valve "Fresh water"', () => {
    const v = valveTileView({ ...base, fault: 'Clog' });
    expect(v.badge).toEqual({ text: 'CLOG', colour: '#b3271b' });
    expect(v.secondary).toBe('Fresh water');
  });

  it.each<[string, Partial<ValveTileInput>, Level]>([
    ['critical', { level: 'crit' }, 'crit'],
    ['watering', { level: 'warn' }, 'warn'],
    ['normal', { level: 'ok' }, 'warn'],
  ])('offline while %s → %s', (_name, over, want) => expect(valveTileView({ ...base, ...over, offline: true }).level).toBe(want));

  it.each<[string, Partial<ValveTileInput>, unknown[]]>([
    [
      'imperial',
      {},
      [
        { label: 'Valve battery', value: '80%', colour: '#0b7a4c' },
        { label: 'Signal', value: '64%' },
        { label: 'Water today', value: '26.4 gal' },
      ],
    ],
    ['metric, low battery', { imperial: false, battery: 15 }, [{ value: '15%', colour: '#b3271b' }, {}, { value: '100.0 L' }]],
    ['another day', { dayIsToday: false, signal: null, battery: null }, []],
    ['offline', { offline: true }, []],
  ])('stats: %s', (_name, over, want) => expect(valveTileView({ ...base, ...over }).stats).toMatchObject(want));
});

describe('router and hub tiles', () => {
  const router = { headlineIcon: '✅', headlineTitle: 'Online', signal: '-71 dBm', uplinkLabel: 'LTE', uplinkDown: false, stale: false, healthy: true };

  it.each<[string, Parameters<typeof routerTileView>[0], Partial<ReturnType<typeof routerTileView>>]>([
    ['healthy', { name: 'Mast', status: router, enrolled: true }, { title: 'Mast', primary: '✅ Online', secondary: '-71 dBm · LTE', level: 'ok' }],
    ['stale, uplink down', { name: '', status: { ...router, stale: true, uplinkDown: true }, enrolled: true }, { title: 'Router', secondary: '-71 dBm · LTE (down)', level: 'warn' }],
    ['not healthy, no uplink or signal', { name: 'R', status: { ...router, healthy: false, signal: null, uplinkLabel: null }, enrolled: false }, { secondary: 'no uplink', level: 'warn' }],
    ['enrolled, no status', { name: 'R', status: null, enrolled: true }, { primary: 'Waiting for its first report…', level: 'none' }],
    ['not enrolled, no status', { name: 'R', status: null, enrolled: false }, { primary: 'Not reporting to the cloud yet', level: 'none' }],
  ])('router %s', (_name, input, want) => expect(routerTileView(input)).toMatchObject(want));

  it.each<[string, Parameters<typeof hubTileView>[0], Partial<ReturnType<typeof hubTileView>>]>([
    [
      'a full status',
      { name: '', reportedName: 'boathub', status: { headline: '✅ Online', stale: false, healthy: true }, version: '1.4.0', age: '3 min', updateVersion: '1.5.0', enrolled: true },
      { title: 'boathub', primary: '✅ Online', secondary: 'v1.4.0 · Heartbeat reached the cloud 3 min ago · update 1.5.0 available', level: 'ok' },
    ],
    [
      'with no status yet',
      { name: 'Hub A', reportedName: null, status: null, version: null, age: null, updateVersion: null, enrolled: false },
      { title: 'Hub A', primary: 'Not reporting to the cloud yet', secondary: 'version unknown', level: 'none' },
    ],
    [
      'nameless',
      { name: null, reportedName: '', status: { headline: '⚠️ Late', stale: true, healthy: true }, version: '2', age: null, updateVersion: null, enrolled: true },
      { title: 'Hub', secondary: 'v2', level: 'warn' },
    ],
  ])('hub %s', (_name, input, want) => expect(hubTileView(input)).toMatchObject(want));
});

describe('hub card', () => {
  const base: HubCardInput = {
    name: 'Hub A',
    reportedName: null,
    version: '1.4.0',
    platform: 'linux-arm64',
    uptime: '2 d',
    headline: { icon: '✅', text: 'Online — reporting to the cloud' },
    enrolled: true,
    age: '3 min',
    updateVersion: null,
  };

  it.each<[string, Partial<HubCardInput>, Partial<ReturnType<typeof hubCardView>>]>([
    [
      'reporting',
      {},
      { title: 'Hub A', tag: 'HUB', details: 'v1.4.0 · linux-arm64 · up 2 d', headline: '✅ Online — reporting to the cloud', heartbeat: 'Heartbeat reached the cloud 3 min ago' },
    ],
    [
      'nothing known yet',
      { version: null, platform: null, uptime: null, headline: null, age: null, enrolled: false },
      { details: 'version unknown', headline: 'Not reporting to the cloud yet', heartbeat: 'No heartbeat in the cloud yet' },
    ],
    ['an update', { updateVersion: '1.5.0' }, { heartbeat: 'Heartbeat reached the cloud 3 min ago · update 1.5.0 available' }],
  ])('%s', (_name, over, want) => expect(hubCardView({ ...base, ...over })).toMatchObject(want));
});

it('lists every tile in System status with its level word', () => {
  const tiles = dashboardTiles(
    [
      dev('v', 'linktap_valve', '', { name: 'Galley' }),
      dev('f', 'shelly_sensor', 'Flood Sensor'),
      dev('hub_1', 'network_device', 'Hub', { name: 'Hub' }),
      dev('r', 'network_device', 'Router', { name: 'Mast router' }),
    ],
    {},
    (d) => d.id.startsWith('hub_'),
  );
  expect(systemStatusRows(tiles, { v: 'ok', f: 'crit', hub_1: 'ok', r: 'warn' })).toEqual([
    { id: 'v', icon: '💧', name: 'Galley', levelText: 'Normal', colour: '#0b7a4c', dot: false },
    { id: 'f', icon: '🚨', name: 'Flood Sensor', levelText: 'Alert', colour: '#b3271b', dot: true },
    { id: 'hub_1', icon: '🖥️', name: 'Hub', levelText: 'Normal', colour: '#0b7a4c', dot: false },
    { id: 'r', icon: '📶', name: 'Mast router', levelText: 'Attention', colour: '#8a5300', dot: false },
  ]);
});
