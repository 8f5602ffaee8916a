// The vessel's LoRaWAN sensors: join state, last report, battery, signal and current per
// channel, model notes, rename and remove, and the shore-power outlet's switch with the
// state of its queued command.

import { useCallback, useEffect, useState, type FormEvent } from 'react';

import type { DocksFailure } from '../../../core/cloud/docksApi';
import { formatTimeAgo } from '../../../core/store/vesselTime';
import { loadLoraCatalog, removeLoraSensor, renameLoraSensor, type LoraListState } from '../loraApi';
import { manageRefusal } from '../loraErrors';
import {
  modelDisplayName,
  modelNotes,
  nextRelayAction,
  relayButtons,
  relayStatusLine,
  sensorLabel,
  type LoraModel,
  type LoraPermissions,
  type LoraSensor,
} from '../loraModel';
import { checkSensorName } from '../loraQr';
import { channelLabel, LORA_TEXTS as T, removeButton, removedText } from '../loraTexts';
import { useLoraLive, useLoraRelay } from '../useLoraSensors';
import { devicesEnvironment } from '../../devicesEnvironment';

export interface LoraSensorListProps {
  vid: string;
  list: LoraListState;
  perms: LoraPermissions;
  demo: boolean;
  /** The list changed (or must be read again). */
  onChanged(): void;
  onAddSensor(): void;
}

const ERROR_STYLE = { color: 'var(--accent-red)' } as const;
const LIST_STYLE = { listStyle: 'none', padding: 0 } as const;
const ROW_STYLE = { display: 'flex', justifyContent: 'space-between', gap: '1em' } as const;
const BADGE_STYLE = { color: 'var(--accent-orange)', marginLeft: '0.5em' } as const;

function Row({ label, value }: { label: string; value: string }) {
  return (
    <div style={ROW_STYLE}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

const batteryText = (s: LoraSensor) => (s.battery === null ? T.none : `${Math.round(s.battery)}%`);
const signalText = (s: LoraSensor) =>
  s.rssi === null ? T.none : `${Math.round(s.rssi)} dBm` + (s.snr === null ? '' : ` · SNR ${s.snr} dB`);

/** "Last heard" ages are redrawn this often. */
const AGE_REFRESH_MS = 60_000;

function useMinuteClock(): number {
  const [now, setNow] = useState(() => devicesEnvironment().lora.clock.now());
  useEffect(() => {
    const clock = devicesEnvironment().lora.clock;
    let timer: unknown = null;
    const tick = () => {
      setNow(clock.now());
      timer = clock.setTimeout(tick, AGE_REFRESH_MS);
    };
    timer = clock.setTimeout(tick, AGE_REFRESH_MS);
    return () => clock.clearTimeout(timer);
  }, []);
  return now;
}

interface SensorCardProps {
  vid: string;
  now: number;
  sensor: LoraSensor;
  model: LoraModel | null;
  perms: LoraPermissions;
  onChanged(): void;
  onRemoved(text: string): void;
}

function LoraSensorCard({ vid, now, sensor, model, perms, onChanged, onRemoved }: SensorCardProps) {
  const label = sensorLabel(sensor);
  const live = useLoraLive(vid, sensor.devEui);
  const relay = useLoraRelay(vid, sensor.devEui, sensor.relay, live.switchOn, onChanged);
  const [renaming, setRenaming] = useState(false);
  const [draft, setDraft] = useState('');
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<{ text: string; error: boolean } | null>(null);

  const shownOn = live.switchOn ?? relay.relay?.on ?? null;
  const buttons = relayButtons(nextRelayAction(relay.relay, shownOn, relay.now));
  const statusLine = relayStatusLine(relay.relay, relay.now);

  const rename = async (e: FormEvent) => {
    e.preventDefault();
    const checked = checkSensorName(draft, true);
    if (!checked.ok) return setOutcome({ text: checked.error, error: true });
    setBusy(true);
    const answer = await renameLoraSensor(vid, sensor.devEui, checked.name);
    setBusy(false);
    if (answer.ok) {
      setRenaming(false);
      setOutcome({ text: T.renamed, error: false });
      onChanged();
      return;
    }
    const refusal = manageRefusal(answer as DocksFailure, 'rename');
    setOutcome({ text: refusal.text, error: true });
    if (refusal.reload) onChanged();
  };

  const remove = async () => {
    setBusy(true);
    const answer = await removeLoraSensor(vid, sensor.devEui);
    setBusy(false);
    setConfirmRemove(false);
    if (answer.ok) {
      onRemoved(removedText(label));
      onChanged();
      return;
    }
    const refusal = manageRefusal(answer as DocksFailure, 'remove');
    setOutcome({ text: refusal.text, error: true });
    if (refusal.reload) onChanged();
  };

  return (
    <li className="glass-card" data-deveui={sensor.devEui}>
      <h4>
        {label}
        {sensor.signalWeak && (
          <span className="metric-badge" style={BADGE_STYLE}>
            {T.weakSignal}
          </span>
        )}
      </h4>
      {sensor.signalWeak && <p className="note">{T.weakSignalNote}</p>}
      <dl>
        <Row label={T.model} value={model ? modelDisplayName(model) : sensor.catalogId || T.none} />
        <Row label={T.status} value={sensor.joined ? T.statusJoined : T.statusNotJoined} />
        <Row label={T.lastHeard} value={sensor.lastSeenAt > 0 ? formatTimeAgo(sensor.lastSeenAt, now) : T.never} />
        <Row label={T.battery} value={batteryText(sensor)} />
        <Row label={T.signal} value={signalText(sensor)} />
        {live.channels.map((c) => (
          <Row key={c.n} label={channelLabel(c.n)} value={`${c.amps.toFixed(2)} A`} />
        ))}
        {sensor.relay && <Row label={T.shorePower} value={shownOn === null ? T.none : shownOn ? T.on : T.off} />}
      </dl>
      {modelNotes(model, sensor.role).map((note) => (
        <p key={note} className="note">
          {note}
        </p>
      ))}

      {live.shorePowerLost && (
        <div role="alert">
          <strong>{T.shorePowerLost}</strong>
          <p>{T.shorePowerLostNote}</p>
        </div>
      )}

      {sensor.relay && (
        <div>
          {statusLine && <p className="note">{statusLine}</p>}
          {perms.relay && (
            <>
              {buttons.turnOn && (
                <button type="button" className="btn-secondary" disabled={relay.busy} onClick={() => void relay.switchTo(true)}>
                  {T.turnOn}
                </button>
              )}
              {buttons.turnOff && (
                <button type="button" className="btn-secondary" disabled={relay.busy} onClick={() => void relay.switchTo(false)}>
                  {T.turnOff}
                </button>
              )}
            </>
          )}
          {relay.error && (
            <p role="alert" style={ERROR_STYLE}>
              {relay.error}
            </p>
          )}
        </div>
      )}

      {renaming ? (
        <form onSubmit={(e) => void rename(e)}>
          <input
            className="form-input"
            aria-label={T.rename}
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
          />
          <button type="submit" className="btn-primary" disabled={busy}>
            {T.save}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setRenaming(false)}>
            {T.cancel}
          </button>
        </form>
      ) : (
        perms.rename && (
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() => {
              setDraft(sensor.name);
              setOutcome(null);
              setRenaming(true);
            }}
          >
            {T.rename}
          </button>
        )
      )}
      {perms.remove &&
        (confirmRemove ? (
          <>
            <button type="button" className="btn-danger-glow" disabled={busy} onClick={() => void remove()}>
              {removeButton(label)}
            </button>
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirmRemove(false)}>
              {T.cancel}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() => {
              setOutcome(null);
              setConfirmRemove(true);
            }}
          >
            {T.remove}
          </button>
        ))}
      {outcome && (
        <p role={outcome.error ? 'alert' : 'status'} style={outcome.error ? ERROR_STYLE : undefined}>
          {outcome.text}
        </p>
      )}
    </li>
  );
}

export function LoraSensorList({ vid, list, perms, demo, onChanged, onAddSensor }: LoraSensorListProps) {
  const [models, setModels] = useState<Map<string, LoraModel> | null>(null);
  const [removed, setRemoved] = useState('');
  const hasSensors = list.state === 'ready' && list.sensors.length > 0;

  // The catalogue names the sensors' models; it is read once, when there are sensors.
  useEffect(() => {
    if (!hasSensors || models !== null) return undefined;
    let alive = true;
    void loadLoraCatalog().then((result) => {
      if (alive) setModels(new Map(result.ok ? result.models.map((m) => [m.catalogId, m]) : []));
    });
    return () => {
      alive = false;
    };
  }, [hasSensors, models]);

  const onRemoved = useCallback((text: string) => setRemoved(text), []);
  const now = useMinuteClock();
  const mayAdd = perms.add && !demo && list.state !== 'not-yet';

  return (
    <section>
      <h3>{T.listTitle}</h3>
      {mayAdd && (
        <button type="button" className="btn-primary" onClick={onAddSensor}>
          {T.addSensor}
        </button>
      )}
      {demo && <p className="note">{T.demoReadOnly}</p>}
      {removed && <p role="status">{removed}</p>}
      {list.state === 'loading' && <p>{T.loading}</p>}
      {list.state === 'not-yet' && <p>{T.notYet}</p>}
      {list.state === 'failed' && <p role="alert">{list.text}</p>}
      {list.state === 'ready' && list.sensors.length === 0 && <p>{T.noSensors}</p>}
      {hasSensors && (
        <ul style={LIST_STYLE}>
          {list.sensors.map((s) => (
            <LoraSensorCard
              key={s.devEui}
              vid={vid}
              now={now}
              sensor={s}
              model={models?.get(s.catalogId) ?? null}
              perms={demo ? { add: false, rename: false, remove: false, relay: false } : perms}
              onChanged={onChanged}
              onRemoved={onRemoved}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
