// The dashboard's tiles with their live data: a Shelly sensor's reading (its reader, or the
// status another part of the page stored, whichever is newer) with its history chart; a
// valve as its mounted card last read it; the hub from its heartbeat; a router from the
// router's last cloud report. Each tile tells the dashboard its level. The tiles are memoized:
// a reading redraws its own tile, the dashboard drawn again (a level changed, the chip with
// it) redraws none whose props stayed the same, and the dashboard's clock tick redraws only
// the tiles whose shown time (age, offline, chart points, the day's volume) changed.

import { memo, useEffect, useState, type ReactNode } from 'react';

import { isDeviceOffline } from '../../core/alarm';
import type { Clock } from '../../core/base/clock';
import { getWebStorage } from '../../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import {
  heartbeatAtOf,
  describeSensorReading,
  readLastShellyStatus,
  readUnitSystem,
  todayVolumeLitres,
  useShellyReadings,
  useValveCloudState,
  useValveLiveState,
  valveKeyOf,
  valveStatusLevel,
} from '../../devices';
import { useHubHeartbeat } from '../../hub';
import { hubHeartbeatStatus } from '../../routers';
import { clockTime, timeSince } from '../format';
import { useTickTime, type DashTick } from './dashTick';
import { rangeInfo, type DashRange } from './layout';
import { newestReading, batteryOf, humidityOf, valveFaultWord } from './liveReadings';
import { MetricCard } from './MetricCard';
import { pointsWithin, readingHistory, recordReading } from './readingHistory';
import { useRouterTileStatus } from './routerConnectivity';
import {
  VALVE_FOOTER_TEXT,
  hubTileView,
  routerTileView,
  sensorTileView,
  sourceText,
  tileHasChart,
  tileStyle,
  valveTileView,
  valveTitle,
  type Level,
  type TileStyle,
} from './tiles';
import { TrendChart } from './TrendChart';

export interface LiveTileProps {
  device: DeviceRecord;
  range: DashRange;
  /** The dashboard's clock: a tick draws again only the tiles whose shown time changed. */
  tick: DashTick;
  clock: Clock;
  /**
   * When the vessel's hub last reported, read once by the dashboard: each tile listening to
   * the hub's poll itself drew every tile at every poll.
   */
  hubSeen: number | null;
  /** The tile's level, and undefined when the tile goes away. */
  report(id: string, level: Level | undefined): void;
  /** Opens a section of the Vessel view; null in edit mode. */
  open: ((section: TileStyle['section']) => void) | null;
  editControls?: ReactNode;
}

const named = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);
const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);

/** "12 s", then the time-since words. */
export function ageText(at: number, now: number): string {
  const s = Math.max(0, Math.floor((now - at) / 1000));
  return s < 60 ? `${s} s` : timeSince(at, now);
}

function useReport(id: string, level: Level, report: LiveTileProps['report']): void {
  useEffect(() => report(id, level), [id, level, report]);
  useEffect(() => () => report(id, undefined), [id, report]);
}

/** The status stored for a Shelly id, re-read on each `shelly_status` for it. */
function useStoredStatus(shellyId: string | null) {
  const [stored, setStored] = useState(() => (shellyId ? readLastShellyStatus(shellyId) : null));
  useEffect(() => {
    setStored(shellyId ? readLastShellyStatus(shellyId) : null);
    if (!shellyId) return undefined;
    return onWindowEvent(WINDOW_EVENTS.shellyStatus, (detail) => {
      const d = detail as { deviceId?: unknown } | undefined;
      if (d?.deviceId === shellyId) setStored(readLastShellyStatus(shellyId));
    });
  }, [shellyId]);
  return stored;
}

export const SensorTile = memo(function SensorTile({ device, range, tick, clock, hubSeen, report, open, editControls }: LiveTileProps) {
  const read = useShellyReadings(device);
  const stored = useStoredStatus(text(device.shellyDeviceId));
  const live = newestReading(read, stored);
  const reading = describeSensorReading(device, live.data, getWebStorage());

  const [stamp, setStamp] = useState(0);
  const value = typeof reading.value === 'number' ? reading.value : null;
  useEffect(() => {
    if (value !== null && live.at !== null && recordReading(device.id, value, clock.now())) setStamp((n) => n + 1);
  }, [device.id, value, live.at, clock]);
  void stamp;

  // What the tile shows of the time: whether it is offline, the chart's points, the age.
  const timed = (at: number) => {
    const history = readingHistory(device.id, at);
    const lastAt = live.at ?? history[history.length - 1]?.t ?? null;
    return {
      offline: isDeviceOffline(device, live.at, hubSeen, at),
      points: pointsWithin(history, rangeInfo(range).ms, at),
      age: lastAt !== null ? ` · ${timeSince(lastAt, at)}` : '',
    };
  };
  const now = useTickTime(tick, (at) => {
    const t = timed(at);
    return `${t.offline}|${t.points.length}|${t.age}`;
  });
  const { offline, points, age } = timed(now);
  const view = sensorTileView({
    role: device.role,
    reading,
    offline,
    humidity: humidityOf(live.data),
    battery: batteryOf(live.data),
  });
  useReport(device.id, view.level, report);

  const style = tileStyle(device);
  const footer = (
    <>
      {!offline && tileHasChart(device.role) && <TrendChart points={points} colour={style.colour} unit={reading.unit ? ` ${reading.unit}` : ''} clock={clockTime} />}
      <span>
        {sourceText(live.source)}
        {age}
      </span>
    </>
  );
  return (
    <MetricCard
      icon={style.icon}
      colour={style.colour}
      title={named(device.name) ?? named(device.role) ?? 'Sensor'}
      badge={view.badge}
      primary={view.primary}
      unit={view.unit}
      secondary={view.secondary}
      stats={view.stats}
      level={view.level}
      onClick={open ? () => open(style.section) : null}
      footer={footer}
      editControls={editControls}
    />
  );
});

export const ValveTile = memo(function ValveTile({ device, tick, report, open, editControls }: LiveTileProps) {
  const live = useValveLiveState(device.id);
  const doc = useValveCloudState(valveKeyOf(device));
  const faults = live?.faults ?? null;
  const level = valveStatusLevel({ faults, alarm: doc?.alarm ?? null, isWatering: live?.isWatering ?? null });
  const lastUpdated = live && live.lastUpdated > 0 ? live.lastUpdated : null;
  // What the tile shows of the time: whether it is offline, the day's volume, the age.
  const timed = (at: number) => ({
    offline: isDeviceOffline(device, lastUpdated, null, at),
    today: todayVolumeLitres(doc, at),
    age: lastUpdated !== null ? ` · ${timeSince(lastUpdated, at)}` : '',
  });
  const now = useTickTime(tick, (at) => {
    const t = timed(at);
    return `${t.offline}|${t.today}|${t.age}`;
  });
  const { offline, today, age } = timed(now);
  const view = valveTileView({
    name: device.name,
    offline,
    level,
    isWatering: live?.isWatering ?? null,
    flowLpm: live?.speed ?? null,
    fault: valveFaultWord(faults, doc?.alarm),
    battery: live?.battery ?? null,
    signal: live?.signal ?? null,
    todayLitres: today,
    dayIsToday: today !== null,
    imperial: readUnitSystem() === 'imperial',
  });
  useReport(device.id, view.level, report);
  const style = tileStyle(device);
  const footer = (
    <>
      {live?.isWatering === true && (
        <div className="wave-container" aria-hidden="true">
          <div className="wave wave-bg" />
          <div className="wave wave-fg" />
        </div>
      )}
      <span>
        {VALVE_FOOTER_TEXT}
        {age}
      </span>
    </>
  );
  return (
    <MetricCard
      icon={style.icon}
      colour={style.colour}
      title={valveTitle(device.name)}
      badge={view.badge}
      primary={view.primary}
      unit={view.unit}
      secondary={view.secondary}
      stats={view.stats}
      level={view.level}
      onClick={open ? () => open('water') : null}
      footer={footer}
      editControls={editControls}
    />
  );
});

export const HubTile = memo(function HubTile({ device, tick, report, open, editControls }: LiveTileProps) {
  const doc = useHubHeartbeat(device.id);
  const beatAt = heartbeatAtOf(doc);
  // What the tile shows of the time: the heartbeat's judgement and its age.
  const timed = (at: number) => {
    const judged = hubHeartbeatStatus(doc, at);
    return {
      status: judged && judged.headline ? { headline: judged.headline, healthy: judged.healthy === true, stale: judged.stale === true } : null,
      age: judged?.age ?? (beatAt !== null ? ageText(beatAt, at) : null),
    };
  };
  const now = useTickTime(tick, (at) => JSON.stringify(timed(at)));
  const { status, age } = timed(now);
  const view = hubTileView({
    name: device.name,
    reportedName: doc?.name,
    status,
    version: text(doc?.version),
    age,
    updateVersion: text(doc?.updateAvailable),
    enrolled: device.netAgentEnrolled === true,
  });
  useReport(device.id, view.level, report);
  return (
    <MetricCard
      icon={view.icon}
      colour={tileStyle(device).colour}
      title={view.title}
      primary={view.primary}
      secondary={view.secondary}
      level={view.level}
      onClick={open ? () => open('connectivity') : null}
      editControls={editControls}
    />
  );
});

export const RouterTile = memo(function RouterTile({ device, report, open, editControls }: LiveTileProps) {
  const status = useRouterTileStatus(device);
  const view = routerTileView({ name: device.name, status, enrolled: device.netAgentEnrolled === true });
  useReport(device.id, view.level, report);
  return (
    <MetricCard
      icon={view.icon}
      colour={tileStyle(device).colour}
      title={view.title}
      primary={view.primary}
      secondary={view.secondary}
      level={view.level}
      onClick={open ? () => open('connectivity') : null}
      editControls={editControls}
    />
  );
});

