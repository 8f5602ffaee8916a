// What each dashboard tile shows, decided from plain inputs: the levels and their order,
// which tiles there are and in what order, the texts of the sensor, valve, router and hub
// tiles, the status chip, the System status rows and the Connectivity section's texts. Pure:
// the screens read the devices' states, the clock and the settings and pass them in.

export type Level = 'crit' | 'warn' | 'ok' | 'none';

export const LEVELS: Readonly<Record<Level, { label: string; colour: string }>> = Object.freeze({
  ok: { label: 'Normal', colour: '#0b7a4c' },
  warn: { label: 'Attention', colour: '#8a5300' },
  crit: { label: 'Alert', colour: '#b3271b' },
  none: { label: 'No data', colour: '#64748b' },
});

export const LEVEL_ORDER: readonly Level[] = Object.freeze(['crit', 'warn', 'ok', 'none']);

/** A level's place in the order; anything unknown counts as "none". */
export const levelRank = (level: unknown): number => {
  const i = LEVEL_ORDER.indexOf(level as Level);
  return i < 0 ? LEVEL_ORDER.length - 1 : i;
};

export const ROLE_ORDER: readonly string[] = Object.freeze([
  'Flood Sensor',
  'Low Power Sensor',
  'High Power Sensor',
  'Environmental Sensor',
  'Switch',
]);

/** A role's place in the order; a role outside the list sorts before all of them. */
const roleRank = (role: unknown): number => (typeof role === 'string' ? ROLE_ORDER.indexOf(role) : -1);

export type TileKind = 'valve' | 'sensor' | 'hub' | 'router';

export interface TileDevice {
  id: string;
  name?: unknown;
  type: string;
  role?: unknown;
  enabled?: unknown;
}

export interface Tile<D extends TileDevice = TileDevice> {
  id: string;
  kind: TileKind;
  device: D;
}

/**
 * The tiles in their natural order: the enabled valves, then the enabled Shelly devices by
 * their last reported level and then by role, then the enabled network devices (a hub gets
 * the hub tile, any other the router tile).
 */
export function dashboardTiles<D extends TileDevice>(
  devices: readonly D[],
  levels: Readonly<Record<string, Level | undefined>>,
  isHub: (d: D) => boolean,
): Tile<D>[] {
  const enabled = devices.filter((d) => d.enabled !== false);
  const valves = enabled.filter((d) => d.type === 'linktap_valve');
  const sensors = enabled
    .filter((d) => d.type === 'shelly_sensor')
    .map((d, i) => ({ d, i }))
    .sort(
      (a, b) =>
        levelRank(levels[a.d.id] ?? 'none') - levelRank(levels[b.d.id] ?? 'none') ||
        roleRank(a.d.role) - roleRank(b.d.role) ||
        a.i - b.i,
    )
    .map((x) => x.d);
  const network = enabled.filter((d) => d.type === 'network_device');
  return [
    ...valves.map((device) => ({ id: device.id, kind: 'valve' as const, device })),
    ...sensors.map((device) => ({ id: device.id, kind: 'sensor' as const, device })),
    ...network.map((device) => ({ id: device.id, kind: isHub(device) ? ('hub' as const) : ('router' as const), device })),
  ];
}

export interface TileStyle {
  icon: string;
  colour: string;
  /** The section the tile opens. */
  section: 'water' | 'flood' | 'power' | 'environment' | 'connectivity';
}

const ROLE_STYLES: Readonly<Record<string, TileStyle>> = Object.freeze({
  'Flood Sensor': { icon: '🚨', colour: '#3b82f6', section: 'flood' },
  'Low Power Sensor': { icon: '🔋', colour: '#0b7a4c', section: 'power' },
  'High Power Sensor': { icon: '⚡', colour: '#f59e0b', section: 'power' },
  'Environmental Sensor': { icon: '🌡️', colour: '#a78bfa', section: 'environment' },
});
const OTHER_STYLE: TileStyle = Object.freeze({ icon: '📟', colour: '#64748b', section: 'power' });
const VALVE_STYLE: TileStyle = Object.freeze({ icon: '💧', colour: '#0b7a4c', section: 'water' });
const NETWORK_STYLE: TileStyle = Object.freeze({ icon: '📶', colour: '#a78bfa', section: 'connectivity' });
// The hub is a computer on the vessel's network, not a router: every screen lists it as 🖥️.
const HUB_STYLE: TileStyle = Object.freeze({ ...NETWORK_STYLE, icon: '🖥️' });

/** A tile's icon, accent and section; `kind` tells a hub from the other network devices. */
export function tileStyle(device: TileDevice, kind?: TileKind): TileStyle {
  if (kind === 'hub') return HUB_STYLE;
  if (device.type === 'linktap_valve') return VALVE_STYLE;
  if (device.type === 'network_device') return NETWORK_STYLE;
  return (typeof device.role === 'string' && Object.hasOwn(ROLE_STYLES, device.role) ? ROLE_STYLES[device.role] : null) ?? OTHER_STYLE;
}

const named = (name: unknown): string | null => (typeof name === 'string' && name.trim() !== '' ? name : null);

// ---- Header and status chip ---------------------------------------------------------------

export const vesselTitle = (storedName: unknown): string => named(storedName) ?? 'My Vessel';

export interface StatusChip {
  text: string;
  alert: boolean;
  ariaLabel: string;
}

/**
 * Needing attention: the tiles at "crit" and the valves with an active flood, plus the issues
 * of the other devices (a device critical now that also logged a danger entry counts once).
 * Active: the tiles at "warn".
 */
export function statusChip(
  tileLevels: Readonly<Record<string, Level>>,
  issues: readonly { deviceId: string }[],
  floodedIds: readonly string[] = [],
): StatusChip {
  const crit = new Set([...Object.keys(tileLevels).filter((id) => tileLevels[id] === 'crit'), ...floodedIds]);
  const issueDevices = new Set(issues.map((i) => i.deviceId).filter((id) => !crit.has(id)));
  const attention = crit.size + issueDevices.size;
  const active = Object.values(tileLevels).filter((l) => l === 'warn').length;
  const text =
    attention > 0
      ? `${attention} ${attention === 1 ? 'needs' : 'need'} attention`
      : active > 0
        ? `Normal · ${active} active`
        : 'All systems normal';
  return { text, alert: attention > 0, ariaLabel: `Open alerts — ${text}` };
}

/** The issues shown above the grid: at most three. */
export const dashboardIssues = <T>(issues: readonly T[]): T[] => issues.slice(0, 3);

export const NO_DEVICES_TEXT = 'No devices yet. Add devices in Settings → Devices to populate your dashboard.';
export const ALL_HIDDEN_TEXT = 'Every tile is hidden. Use ⚙️ Customize to bring some back.';

/** The sentence in place of the grid, or null when some tile shows. */
export function emptyDashboardText(tileCount: number, visibleCount: number): string | null {
  if (tileCount === 0) return NO_DEVICES_TEXT;
  if (visibleCount === 0) return ALL_HIDDEN_TEXT;
  return null;
}

export const pageButtonName = (label: string, shown: boolean): string =>
  shown ? `Hide the ${label} page button` : `Show the ${label} page button`;

// ---- Shared tile pieces --------------------------------------------------------------------

export const RED = '#b3271b';
export const GREEN = '#0b7a4c';
export const NOT_CONNECTED = 'Not connected';

export interface TileStat {
  label: string;
  value: string;
  /** A meter's fill, 0–100, when the stat draws one. */
  meter?: number;
  colour?: string;
}

export interface TileBadge {
  text: string;
  colour: string;
}

export interface TileView {
  badge: TileBadge | null;
  primary: string;
  unit: string;
  secondary: string;
  level: Level;
  stats: TileStat[];
}

const finite = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x);

/** The level of a device that stopped reporting: still "crit" when it was, else "warn". */
export const offlineLevel = (level: Level): Level => (level === 'crit' ? 'crit' : 'warn');

const batteryStat = (label: string, pct: number): TileStat => {
  const rounded = Math.round(pct);
  return { label, value: `${rounded}%`, meter: Math.max(0, Math.min(100, rounded)), colour: rounded <= 20 ? RED : GREEN };
};

// ---- Sensor tile ---------------------------------------------------------------------------

export interface SensorTileInput {
  role: unknown;
  reading: {
    primary: string;
    unit: string;
    secondary: string;
    badge: { t: string; c: string } | null;
    level: Level;
  };
  offline: boolean;
  /** The environmental sensor's humidity, in percent. */
  humidity?: number | null;
  /** The flood sensor's battery, in percent. */
  battery?: number | null;
}

export function sensorTileView(input: SensorTileInput): TileView {
  const r = input.reading;
  if (input.offline) {
    return { badge: null, primary: NOT_CONNECTED, unit: '', secondary: '', level: offlineLevel(r.level), stats: [] };
  }
  const stats: TileStat[] = [];
  if (input.role === 'Environmental Sensor' && finite(input.humidity)) {
    const h = Math.round(input.humidity);
    stats.push({ label: 'Humidity', value: `${h}%`, meter: Math.max(0, Math.min(100, h)) });
  }
  if (input.role === 'Flood Sensor' && finite(input.battery)) stats.push(batteryStat('Sensor battery', input.battery));
  return {
    badge: r.badge ? { text: r.badge.t, colour: r.badge.c } : null,
    primary: r.primary,
    unit: r.unit,
    secondary: r.secondary,
    level: r.level,
    stats,
  };
}

/** Where the tile's reading came from. */
export function sourceText(source: 'local' | 'cloud' | null | undefined): string {
  if (source === 'local') return '🏠 Local';
  if (source === 'cloud') return '☁️ Cloud';
  return 'No data yet';
}

/** Flood sensors draw no chart: their reading is a yes or no. */
export const tileHasChart = (role: unknown): boolean => role !== 'Flood Sensor';

// ---- Valve tile ----------------------------------------------------------------------------

export const LITRES_TO_GALLONS = 0.264172;

export interface ValveTileInput {
  name: unknown;
  offline: boolean;
  level: Level;
  isWatering: boolean | null;
  /** Litres per minute while watering, when the valve reports it. */
  flowLpm: number | null;
  /** The first active fault's word ("Leak"), else the gateway's alarm text; null when clear. */
  fault: string | null;
  battery: number | null;
  signal: number | null;
  /** Litres used on the valve's day, and whether that day is today. */
  todayLitres: number | null;
  dayIsToday: boolean;
  imperial: boolean;
}

export const valveTitle = (name: unknown): string => named(name) ?? 'Fresh Water Valve';

const volume = (litres: number, imperial: boolean): string =>
  imperial ? `${(litres * LITRES_TO_GALLONS).toFixed(1)} gal` : `${litres.toFixed(1)} L`;

export function valveTileView(input: ValveTileInput): TileView {
  if (input.offline) {
    return { badge: null, primary: NOT_CONNECTED, unit: '', secondary: '', level: offlineLevel(input.level), stats: [] };
  }
  let badge: TileBadge | null = null;
  let primary = '—';
  let unit = '';
  if (input.isWatering === true) {
    badge = { text: 'OPEN', colour: GREEN };
    if (finite(input.flowLpm)) {
      primary = (input.imperial ? input.flowLpm * LITRES_TO_GALLONS : input.flowLpm).toFixed(1);
      unit = input.imperial ? 'gal/min' : 'L/min';
    } else {
      primary = 'Open';
    }
  } else if (input.isWatering === false) {
    badge = { text: 'CLOSED', colour: LEVELS.none.colour };
    primary = 'Closed';
  }
  const fault = named(input.fault);
  if (fault) badge = { text: fault.toUpperCase(), colour: RED };
  const stats: TileStat[] = [];
  if (finite(input.battery)) stats.push(batteryStat('Valve battery', input.battery));
  if (finite(input.signal)) stats.push({ label: 'Signal', value: `${Math.round(input.signal)}%` });
  if (input.dayIsToday && finite(input.todayLitres)) stats.push({ label: 'Water today', value: volume(input.todayLitres, input.imperial) });
  return { badge, primary, unit, secondary: 'Fresh water', level: input.level, stats };
}

export const VALVE_FOOTER_TEXT = 'Tap for flow & control';

// ---- Router and hub tiles --------------------------------------------------------------------

export const WAITING_FIRST_REPORT = 'Waiting for its first report…';
export const NOT_REPORTING_YET = 'Not reporting to the cloud yet';

/** Without a status: waiting when the device's agent is enrolled, else not reporting yet. */
export const waitingText = (enrolled: boolean): string => (enrolled ? WAITING_FIRST_REPORT : NOT_REPORTING_YET);

export interface NetworkStatus {
  stale: boolean;
  healthy: boolean;
}

export function networkTileLevel(status: NetworkStatus | null): Level {
  if (!status) return 'none';
  return status.stale || !status.healthy ? 'warn' : 'ok';
}

export interface RouterStatusView extends NetworkStatus {
  headlineIcon: string;
  headlineTitle: string;
  signal: string | null;
  uplinkLabel: string | null;
  uplinkDown: boolean;
}

export interface NetworkTileView {
  icon: string;
  title: string;
  primary: string;
  secondary: string;
  level: Level;
}

export function routerTileView(input: { name: unknown; status: RouterStatusView | null; enrolled: boolean }): NetworkTileView {
  const title = named(input.name) ?? 'Router';
  const s = input.status;
  if (!s) return { icon: '📶', title, primary: waitingText(input.enrolled), secondary: '', level: 'none' };
  const uplink = `${s.uplinkLabel ?? 'no uplink'}${s.uplinkDown ? ' (down)' : ''}`;
  return {
    icon: '📶',
    title,
    primary: `${s.headlineIcon} ${s.headlineTitle}`,
    secondary: [s.signal, uplink].filter((x): x is string => typeof x === 'string' && x !== '').join(' · '),
    level: networkTileLevel(s),
  };
}

export interface HubTileInput {
  name: unknown;
  /** The name the hub reported of itself. */
  reportedName: unknown;
  /** The heartbeat's headline and whether it is healthy and fresh; null without a status. */
  status: (NetworkStatus & { headline: string }) | null;
  version: string | null;
  /** How long ago the heartbeat reached the cloud ("3 min"). */
  age: string | null;
  updateVersion: string | null;
  enrolled: boolean;
}

const versionText = (version: string | null): string => (named(version) ? `v${version}` : 'version unknown');
const updateText = (update: string | null): string => (named(update) ? ` · update ${update} available` : '');

export function hubTileView(input: HubTileInput): NetworkTileView {
  const title = named(input.name) ?? named(input.reportedName) ?? 'Hub';
  const age = named(input.age) ? ` · Heartbeat reached the cloud ${input.age} ago` : '';
  const secondary = `${versionText(input.version)}${age}${updateText(input.updateVersion)}`;
  if (!input.status) return { icon: HUB_STYLE.icon, title, primary: waitingText(input.enrolled), secondary, level: 'none' };
  return { icon: HUB_STYLE.icon, title, primary: input.status.headline, secondary, level: networkTileLevel(input.status) };
}

// ---- Connectivity section ----------------------------------------------------------------------

export const NO_ROUTER = Object.freeze({
  icon: '📶',
  title: 'No router added yet',
  text:
    'Add the router or cellular gateway that keeps this vessel online and you’ll see its signal, carrier, uplink and data use here — and it can report to the cloud on its own, so the vessel keeps reporting when nobody is aboard.',
  path: 'Settings → Devices → + Add a device → Router / Connectivity',
});

export const HUB_CARD_NOTE =
  'The hub carries the vessel’s sensors and managed routers; it has no cellular link of its own — the routers below show the signal.';

export interface HubCardInput {
  name: unknown;
  reportedName: unknown;
  version: string | null;
  platform: string | null;
  uptime: string | null;
  /** The headline's icon and text; null without a status. */
  headline: { icon: string; text: string } | null;
  enrolled: boolean;
  age: string | null;
  updateVersion: string | null;
  /** Whether this computer reached the cloud at its last try (null: not tried yet). */
  cloudReached?: boolean | null;
  /** Whether the hub answered this computer's last status request (null: not asked yet). */
  hubAnswered?: boolean | null;
}

export interface HubCardView {
  icon: string;
  title: string;
  tag: string;
  details: string;
  headline: string;
  note: string;
  heartbeat: string;
}

/**
 * With the cloud out of this computer's reach, a heartbeat it saw earlier says nothing of the
 * hub now: the headline says what this computer reaches (the hub only over the vessel's
 * network, since the relay is the cloud's).
 */
function offlineHeadline(hubAnswered: boolean | null | undefined): string {
  return hubAnswered === true
    ? '⚠️ This computer cannot reach the cloud right now — the hub answers it on the vessel’s network'
    : '⚠️ This computer cannot reach the cloud or the hub right now';
}

export function hubCardView(input: HubCardInput): HubCardView {
  const details =
    versionText(input.version) +
    (named(input.platform) ? ` · ${input.platform}` : '') +
    (named(input.uptime) ? ` · up ${input.uptime}` : '');
  const offline = input.cloudReached === false;
  const heartbeat =
    (named(input.age)
      ? offline
        ? `The last heartbeat this computer saw reached the cloud ${input.age} ago`
        : `Heartbeat reached the cloud ${input.age} ago`
      : offline
        ? 'No heartbeat seen here'
        : 'No heartbeat in the cloud yet') + updateText(input.updateVersion);
  return {
    icon: HUB_STYLE.icon,
    title: named(input.name) ?? named(input.reportedName) ?? 'Hub',
    tag: 'HUB',
    details,
    headline: offline
      ? offlineHeadline(input.hubAnswered)
      : input.headline
        ? `${input.headline.icon} ${input.headline.text}`
        : waitingText(input.enrolled),
    note: HUB_CARD_NOTE,
    heartbeat,
  };
}

// ---- System status and recent activity --------------------------------------------------------

export interface StatusRow {
  id: string;
  icon: string;
  name: string;
  levelText: string;
  colour: string;
  /** The offline dot, drawn for a device at "crit". */
  dot: boolean;
}

export function systemStatusRows(tiles: readonly Tile[], levels: Readonly<Record<string, Level | undefined>>): StatusRow[] {
  return tiles.map((t) => {
    const level = levels[t.id] ?? 'none';
    return {
      id: t.id,
      icon: tileStyle(t.device, t.kind).icon,
      name: named(t.device.name) ?? (typeof t.device.role === 'string' ? t.device.role : t.id),
      levelText: LEVELS[level].label,
      colour: LEVELS[level].colour,
      dot: level === 'crit',
    };
  });
}

export const RECENT_ACTIVITY_COUNT = 6;
export const NO_EVENTS_TEXT = 'No events recorded yet.';

/** The live criticals the dashboard hands the Alerts join: every tile at "crit". */
export function liveCriticals(
  tiles: readonly Tile[],
  levels: Readonly<Record<string, Level | undefined>>,
  message: (t: Tile) => string,
): { deviceId: string; deviceName: string; message: string }[] {
  return tiles
    .filter((t) => levels[t.id] === 'crit')
    .map((t) => ({ deviceId: t.id, deviceName: named(t.device.name) ?? t.id, message: message(t) }));
}
