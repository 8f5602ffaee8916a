// The Alerts screen: what needs attention on the active vessel now (live critical readings,
// watch alarms, the day's problems), its open alarm episodes, the alarms its marina's
// staff acknowledged, and every device's recent events.

import { useCallback, useEffect, useMemo, useState } from 'react';

import { activeWatchAlarms } from '../core/alarm';
import { parseMarinaAlarm, subscribeOpenEpisodes } from '../core/alerts';
import { systemClock, type Clock } from '../core/base/clock';
import { getWebStorage } from '../core/base/webStorage';
import { WINDOW_EVENTS } from '../core/base/windowEvents';
import { formatDateTime } from '../core/store/vesselTime';
import { getActiveVehicleId, getDevices, isDeviceEnabled, type DeviceRecord } from '../core/store/VehicleManager';
import {
  allClearLine,
  eventTypeIcon,
  joinCriticalsWithIssues,
  primaryTabLabel,
  recentIssues,
  type LiveCritical,
  type ViewTarget,
} from '../core/views';
import {
  describeSensorReading,
  useShellyReadings,
  useValveCloudState,
  useValveFloodAlarms,
  useValveLiveState,
  valveAlarmText,
  valveKeyOf,
} from '../devices';
import { WATCH_ALARM_LOOKS } from './banners';
import { withActiveFloods } from './floodCriticals';
import { readVesselEvents } from './eventLogRead';
import { clockTime, timeSince } from './format';
import { useRereadOn, useTicking } from './hooks';
import { watchAcknowledgedMarinaAlarms, type AcknowledgedMarinaAlarm } from '../community';
import { OpenAlarmsCard } from './OpenAlarmsCard';

type Report = (deviceId: string, critical: LiveCritical | null) => void;

function deviceLabel(d: DeviceRecord): string {
  for (const v of [d.name, d.role, d.id]) if (typeof v === 'string' && v.trim() !== '') return v;
  return d.id;
}

function SensorWatcher({ device, report }: { device: DeviceRecord; report: Report }) {
  const readings = useShellyReadings(device);
  const reading = describeSensorReading(device, readings.data, getWebStorage());
  const critical = reading.level === 'crit';
  const value = `${reading.primary}${reading.unit ? ` ${reading.unit}` : ''}`;
  const message = reading.badge ? `${reading.badge.t} · ${value}` : value;
  useEffect(() => {
    report(device.id, critical ? { deviceId: device.id, deviceName: deviceLabel(device), message } : null);
  }, [device, critical, message, report]);
  useEffect(() => () => report(device.id, null), [device.id, report]);
  return null;
}

function ValveWatcher({ device, report }: { device: DeviceRecord; report: Report }) {
  // The cloud's valve record and what the valve card last read over the LAN: a fault either
  // one reports is critical, so a leak seen only on the LAN is not missed.
  const doc = useValveCloudState(valveKeyOf(device));
  const live = useValveLiveState(device.id);
  const fault = (flag: 'broken' | 'leak' | 'clog' | 'cutoff') => live?.faults?.[flag] === true || doc?.[flag] === '1';
  const text =
    doc || live
      ? valveAlarmText({
          faults: { broken: fault('broken'), leak: fault('leak'), clog: fault('clog'), cutoff: fault('cutoff') },
          alarm: doc?.alarm ?? null,
        })
      : null;
  const name = typeof device.name === 'string' && device.name.trim() !== '' ? device.name : 'Fresh Water Valve';
  useEffect(() => {
    report(device.id, text ? { deviceId: device.id, deviceName: name, message: text.toUpperCase() } : null);
  }, [device.id, text, name, report]);
  useEffect(() => () => report(device.id, null), [device.id, report]);
  return null;
}

export interface AlertsScreenProps {
  navigate(target: ViewTarget): void;
  uid: string | null;
  clock?: Clock;
  /** The address's `marinaAlarm` parameter. */
  marinaAlarm?: string | null;
  subscribeEpisodes?: typeof subscribeOpenEpisodes;
}

export function AlertsScreen({ navigate, uid, clock = systemClock, marinaAlarm = null, subscribeEpisodes }: AlertsScreenProps) {
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.watchAlarmChanged]);
  const now = useTicking(30_000, clock);
  const [live, setLive] = useState<Record<string, LiveCritical>>({});
  const [marina, setMarina] = useState<AcknowledgedMarinaAlarm[]>([]);

  const vid = getActiveVehicleId();
  const devices = useMemo(() => getDevices(), [reread]);
  const report = useCallback<Report>((id, critical) => {
    setLive((prev) => {
      if (!critical) {
        if (!(id in prev)) return prev;
        const { [id]: _gone, ...rest } = prev;
        return rest;
      }
      const same = prev[id] && prev[id].message === critical.message && prev[id].deviceName === critical.deviceName;
      return same ? prev : { ...prev, [id]: critical };
    });
  }, []);

  useEffect(() => {
    setMarina([]);
    if (!vid) return undefined;
    return watchAcknowledgedMarinaAlarms(vid, () => clock.now(), setMarina);
  }, [vid, reread, clock]);

  const sensors = devices.filter((d) => d.type === 'shelly_sensor' && isDeviceEnabled(d));
  const valves = devices.filter((d) => d.type === 'linktap_valve');
  const watch = activeWatchAlarms();
  const t = clock.now();
  const events = readVesselEvents(vid, devices);
  const floods = useValveFloodAlarms();
  const liveList = withActiveFloods(Object.values(live), floods);
  const attention = joinCriticalsWithIssues(liveList, recentIssues(events, t));
  const marked = parseMarinaAlarm(marinaAlarm);
  void now;

  return (
    <div className="alerts-screen">
      {sensors.map((d) => (
        <SensorWatcher key={d.id} device={d} report={report} />
      ))}
      {valves.map((d) => (
        <ValveWatcher key={d.id} device={d} report={report} />
      ))}
      <header className="alerts-header">
        <button type="button" className="btn-secondary" onClick={() => navigate({ view: 'systems' })}>
          {`← ${primaryTabLabel('systems')}`}
        </button>
        <h2>Alerts</h2>
        <button type="button" className="btn-secondary" onClick={() => navigate({ view: 'settings', tab: 'notifications' })}>
          🔔 Notification preferences
        </button>
      </header>

      <OpenAlarmsCard uid={uid} subscribe={subscribeEpisodes} />

      {watch.length > 0 && (
        <section className="glass-card" aria-label="Active now">
          <h3>{`Active now (${watch.length})`}</h3>
          <ul>
            {watch.map((a) => (
              <li key={a.kind}>
                {`${WATCH_ALARM_LOOKS[a.kind].icon} ${WATCH_ALARM_LOOKS[a.kind].label} — ${a.message}`}{' '}
                <span className="form-hint">{`started ${timeSince(a.since, t)}`}</span>
              </li>
            ))}
          </ul>
        </section>
      )}

      {attention.length > 0 ? (
        <section className="glass-card" aria-label="Needs attention">
          <h3>{`Needs attention (${attention.length})`}</h3>
          <ul>
            {attention.map((a) => (
              <li key={`${a.deviceId}-${a.live ? 'live' : a.ts}`}>
                {`${eventTypeIcon(a.type)} ${a.deviceName} — ${a.message} · `}
                <span className="form-hint">{a.live ? 'now' : timeSince(a.ts, t)}</span>
              </li>
            ))}
          </ul>
        </section>
      ) : (
        watch.length === 0 && <p className="glass-card">{allClearLine(events, t)}</p>
      )}

      {marina.length > 0 && (
        <section className="glass-card" aria-label="Your marina">
          <h3>Your marina</h3>
          <ul>
            {marina.map((m) => {
              const isMarked = !!marked && marked.marinaId === m.marinaId && marked.alarmId === m.id;
              return (
                <li
                  key={`${m.marinaId}/${m.id}`}
                  aria-current={isMarked ? 'true' : undefined}
                  ref={isMarked ? (el) => el?.scrollIntoView?.({ block: 'center' }) : undefined}
                >
                  {`${m.title} · ${clockTime(m.at)}`}
                  <div>{`✅ ${m.ackLine}`}</div>
                </li>
              );
            })}
          </ul>
        </section>
      )}

      <section className="glass-card" aria-label="Recent events">
        <h3>Recent events</h3>
        {events.length === 0 ? (
          <p>No events recorded yet across this vessel's devices.</p>
        ) : (
          <ul>
            {events.map((e, i) => (
              <li key={`${e.deviceId}-${e.ts}-${i}`}>
                {`${eventTypeIcon(e.type)} ${e.deviceName} — ${e.message} · ${formatDateTime(e.ts)}`}
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
