// One Shelly sensor's live card: its reading with the class words of its role and a trend
// line, where the reading came from, its Wi-Fi signal, its last report and, for a switch,
// the on/off control. The card's hook reads the device and keeps its hooks current.

import { NOT_CONNECTED_TEXT, isDeviceOffline } from '../../../core/alarm/index';
import { getMyRole, hasCapability } from '../../../core/store/vehicleCapabilities';
import { formatTime } from '../../../core/store/vesselTime';
import { getWebStorage } from '../../../core/base/webStorage';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { shellyWifiSignal } from '../shellyReadings';
import {
  CARD_COLOURS,
  CARD_TEXTS,
  cardTitle,
  isAlarmEvent,
  isBatteryCard,
  roleColour,
  sensorCardContent,
  signalFreshness,
  toUnit,
} from '../sensorCardModel';
import { temperatureUnitFor } from '../shellyReadings';
import { useNow } from '../../shared/useNow';
import { useSensorCard } from '../useSensorCard';
import { TrendSparkline } from './TrendSparkline';

export interface SensorCardProps {
  device: DeviceRecord;
}

export function SensorCard({ device }: SensorCardProps) {
  const { state, hosts, readNow, setSwitch } = useSensorCard(device);
  const now = useNow(15_000);
  const storage = getWebStorage();
  const battery = isBatteryCard(device);
  const accent = roleColour(device.role);
  const off = device.enabled === false;
  const stale = !off && isDeviceOffline(device, state.updatedAt, state.lastReport?.at ?? null, now);
  const content = state.data
    ? sensorCardContent(device, state.data, storage, { floodChangedAt: state.floodChangedAt, formatAt: (ms) => formatTime(ms) })
    : null;
  const signal = state.rssi ? shellyWifiSignal({ wifi: { rssi: state.rssi.value } }, battery) : null;
  const canControl = hasCapability(getMyRole(), 'control_devices');

  let trendPoints = state.trend;
  if (device.role === 'Environmental Sensor') {
    const unit = temperatureUnitFor(device, storage);
    trendPoints = state.trend.map((c) => toUnit(c, unit));
  }

  return (
    <article className="glass-card sensor-card" aria-label={cardTitle(device)} style={{ borderTop: `3px solid ${accent}` }}>
      <header style={{ display: 'flex', gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
        <h3 style={{ margin: 0, flex: 1 }}>{cardTitle(device)}</h3>
        {off && <span className="metric-badge">{CARD_TEXTS.disabledTag}</span>}
        {battery && <span className="metric-badge">{CARD_TEXTS.batteryTag}</span>}
        {!off && state.source && <span className="metric-badge">{state.source === 'local' ? CARD_TEXTS.localTag : CARD_TEXTS.cloudTag}</span>}
        {battery && !off && (
          <button type="button" title={CARD_TEXTS.readNowTitle} aria-label={CARD_TEXTS.readNowTitle} onClick={readNow}>
            🔄
          </button>
        )}
      </header>

      {off ? (
        <p className="sensor-off">{CARD_TEXTS.disabled}</p>
      ) : stale ? (
        <p className="sensor-stale">{`⚠ ${NOT_CONNECTED_TEXT}`}</p>
      ) : content ? (
        <div className="sensor-body">
          {content.caption && <div className="sensor-caption">{content.caption}</div>}
          <div className="sensor-main" style={content.colouredMain ? { color: CARD_COLOURS[content.level] } : undefined}>
            {content.main}
            {content.unit && <span className="sensor-unit"> {content.unit}</span>}
          </div>
          {content.classWord && (
            <span className="sensor-class" style={{ color: CARD_COLOURS[content.level] }}>
              {content.classWord}
            </span>
          )}
          {content.extras.map((line) => (
            <div key={line} className="sensor-extra">
              {line}
            </div>
          ))}
          {content.trend && (
            <figure style={{ margin: '8px 0 0' }}>
              <TrendSparkline
                points={trendPoints}
                color={accent}
                min={content.trend.min}
                max={content.trend.max}
                thresholds={content.trend.thresholds}
              />
              <figcaption>{content.trend.caption}</figcaption>
            </figure>
          )}
          {state.error && <div className="sensor-error">{`⚠️ ${state.error}`}</div>}
          {device.role === 'Switch' && (
            <div className="sensor-switch">
              {!canControl ? (
                <p>{CARD_TEXTS.viewOnly}</p>
              ) : (
                <>
                  <button
                    type="button"
                    disabled={content.switchOn == null || hosts.length === 0 || state.switching}
                    onClick={() => setSwitch(!content.switchOn)}
                  >
                    {state.switching ? CARD_TEXTS.switching : content.switchOn ? CARD_TEXTS.turnOff : CARD_TEXTS.turnOn}
                  </button>
                  {hosts.length === 0 && <p>{CARD_TEXTS.switchNeedsLan}</p>}
                </>
              )}
            </div>
          )}
        </div>
      ) : battery && state.error ? (
        <div className="sensor-body">
          <p>{CARD_TEXTS.asleep}</p>
          <p>{CARD_TEXTS.asleepHint}</p>
        </div>
      ) : state.error ? (
        <p className="sensor-error">{`⚠️ ${state.error}`}</p>
      ) : (
        <p>{CARD_TEXTS.loading}</p>
      )}

      {signal && state.rssi && (
        <div className="sensor-signal" title={CARD_TEXTS.signalExplanation}>
          {`${signal.icon} ${signal.label} · ${signal.valueText} · ${signalFreshness(battery, state.lastLocalReadAt, now)} · ${formatTime(state.rssi.at)}`}
        </div>
      )}
      {battery && state.lastReport && (
        <div className="sensor-report" style={isAlarmEvent(state.lastReport.event) ? { color: CARD_COLOURS.crit } : undefined}>
          {`📡 Last report: ${state.lastReport.event} · ${formatTime(state.lastReport.at)}`}
        </div>
      )}
      {state.updatedAt !== null && <footer>{`Updated ${formatTime(state.updatedAt)}`}</footer>}
    </article>
  );
}
