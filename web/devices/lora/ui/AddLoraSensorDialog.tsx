// Adds a LoRaWAN sensor to the vessel: one of the maker's sensors by its DevEUI (typed, or
// scanned from its QR code where the camera can), another maker's by model, DevEUI and
// AppKey. Once the cloud took it, the list is read every 15 s until the sensor has joined.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';

import type { DocksFailure } from '../../../core/cloud/docksApi';
import { addLoraSensor, loadLoraCatalog, readLoraList, type CatalogResult } from '../loraApi';
import { canScanWithCamera } from '../useQrCamera';
import { addRefusal } from '../loraErrors';
import { modelDisplayName } from '../loraModel';
import { checkSensorName, normalizeAppKey, normalizeDevEui } from '../loraQr';
import { LORA_TEXTS as T, waitingToJoin } from '../loraTexts';
import { LoraScannerDialog } from './LoraScannerDialog';
import { devicesEnvironment } from '../../devicesEnvironment';

/** How often the list is read while a new sensor joins. */
export const JOIN_POLL_MS = 15_000;

export interface AddLoraSensorDialogProps {
  vid: string;
  /** Called once the cloud took a sensor, with its DevEUI. */
  onAdded?(devEui: string): void;
  /** Called when the join poll sees that sensor joined, so a list read before can be read again. */
  onJoined?(devEui: string): void;
  onClose(): void;
}

type Step =
  | { kind: 'checking' }
  | { kind: 'blocked' }
  | { kind: 'scan' }
  | { kind: 'keys' }
  | { kind: 'added'; devEui: string; name: string; joined: boolean };

const ERROR_STYLE = { color: 'var(--accent-red)' } as const;

export function AddLoraSensorDialog({ vid, onAdded, onJoined, onClose }: AddLoraSensorDialogProps) {
  const [step, setStep] = useState<Step>({ kind: 'checking' });
  const [devEui, setDevEui] = useState('');
  const [name, setName] = useState('');
  const [appKey, setAppKey] = useState('');
  const [catalogId, setCatalogId] = useState('');
  const [catalog, setCatalog] = useState<CatalogResult | null>(null);
  const [notice, setNotice] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [scanning, setScanning] = useState(false);
  const camera = canScanWithCamera();
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  // A server without LoRa answers the list in its own way; the dialog then offers nothing.
  useEffect(() => {
    void readLoraList(vid).then((list) => {
      if (alive.current) setStep(list.state === 'not-yet' ? { kind: 'blocked' } : { kind: 'scan' });
    });
  }, [vid]);

  const openKeys = useCallback(() => {
    setError('');
    setStep({ kind: 'keys' });
    if (catalog?.ok) return;
    setCatalog(null);
    void loadLoraCatalog().then((result) => {
      if (alive.current) setCatalog(result);
    });
  }, [catalog]);

  const onJoinedRef = useRef(onJoined);
  onJoinedRef.current = onJoined;
  // The join poll: the list every 15 s until it shows this sensor joined.
  const waitingFor = step.kind === 'added' && !step.joined ? step.devEui : '';
  useEffect(() => {
    if (!waitingFor) return undefined;
    const clock = devicesEnvironment().lora.clock;
    let timer: unknown = null;
    let stopped = false;
    const poll = () => {
      timer = null;
      void readLoraList(vid).then((list) => {
        if (stopped || !alive.current) return;
        const joined = list.state === 'ready' && list.sensors.some((s) => s.devEui === waitingFor && s.joined);
        if (joined) {
          setStep((s) => (s.kind === 'added' && s.devEui === waitingFor ? { ...s, joined: true } : s));
          onJoinedRef.current?.(waitingFor);
        } else timer = clock.setTimeout(poll, JOIN_POLL_MS);
      });
    };
    timer = clock.setTimeout(poll, JOIN_POLL_MS);
    return () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
    };
  }, [waitingFor, vid]);

  const added = (eui: string, shownName: string) => {
    setStep({ kind: 'added', devEui: eui, name: shownName, joined: false });
    onAdded?.(eui);
  };

  const submitScan = async (e: FormEvent) => {
    e.preventDefault();
    setNotice('');
    const eui = normalizeDevEui(devEui);
    if (!eui) return setError(T.badDevEui);
    const checked = checkSensorName(name);
    if (!checked.ok) return setError(checked.error);
    setError('');
    setBusy(true);
    const answer = await addLoraSensor({ vid, devEui: eui, name: checked.name || undefined });
    if (!alive.current) return;
    if (answer.ok) {
      setBusy(false);
      return added(eui, checked.name);
    }
    const outcome = addRefusal(answer as DocksFailure, 'scan');
    if (outcome.kind === 'already_added') {
      const list = await readLoraList(vid);
      if (!alive.current) return;
      const here = list.state === 'ready' && list.sensors.some((s) => s.devEui === eui);
      setError(here ? T.alreadyHere : T.alreadyElsewhere);
    } else if (outcome.kind === 'not_ours') {
      setDevEui(eui);
      setName(checked.name);
      openKeys();
      setNotice(outcome.text);
    } else {
      setError(outcome.text);
    }
    setBusy(false);
  };

  const submitKeys = async (e: FormEvent) => {
    e.preventDefault();
    if (!catalogId) return setError(T.modelRequired);
    const eui = normalizeDevEui(devEui);
    if (!eui) return setError(T.badDevEui);
    const key = normalizeAppKey(appKey);
    if (!key) return setError(T.badAppKey);
    const checked = checkSensorName(name);
    if (!checked.ok) return setError(checked.error);
    setError('');
    setBusy(true);
    const answer = await addLoraSensor({ vid, devEui: eui, catalogId, appKey: key, name: checked.name || undefined });
    if (!alive.current) return;
    setBusy(false);
    if (answer.ok) {
      setAppKey('');
      return added(eui, checked.name);
    }
    const outcome = addRefusal(answer as DocksFailure, 'keys');
    if (outcome.kind === 'scan_to_add') {
      setAppKey('');
      setStep({ kind: 'scan' });
      setNotice(outcome.text);
      setError('');
      return;
    }
    setError(outcome.kind === 'text' ? outcome.text : T.addFailed);
  };

  const again = () => {
    setDevEui('');
    setName('');
    setAppKey('');
    setCatalogId('');
    setNotice('');
    setError('');
    setStep({ kind: 'scan' });
  };

  if (scanning) {
    return (
      <LoraScannerDialog
        onDevEui={(eui) => {
          setDevEui(eui);
          setScanning(false);
        }}
        onClose={() => setScanning(false)}
      />
    );
  }

  const nameField = (
    <>
      <label className="form-label" htmlFor="lora-add-name">
        {T.nameOptional}
      </label>
      <input
        id="lora-add-name"
        className="form-input"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
    </>
  );
  const shownError = error && (
    <p role="alert" style={ERROR_STYLE}>
      {error}
    </p>
  );

  return (
    <div className="glass-card" role="dialog" aria-label={T.addSensor}>
      <h2>{T.addSensor}</h2>

      {step.kind === 'checking' && <p>{T.loading}</p>}

      {step.kind === 'blocked' && (
        <>
          <p>{T.notYet}</p>
          <button type="button" className="btn-secondary" onClick={onClose}>
            {T.cancel}
          </button>
        </>
      )}

      {step.kind === 'scan' && (
        <form onSubmit={(e) => void submitScan(e)} data-form="scan">
          <p>{T.intro}</p>
          {notice && <p className="note">{notice}</p>}
          {camera && (
            <button type="button" className="btn-secondary" onClick={() => setScanning(true)}>
              {T.scanButton}
            </button>
          )}
          <label className="form-label" htmlFor="lora-add-deveui">
            {T.devEui}
          </label>
          <input
            id="lora-add-deveui"
            className="form-input"
            value={devEui}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setDevEui(e.target.value)}
          />
          <p className="note">{camera ? T.devEuiHintCamera : T.devEuiHintTyped}</p>
          {nameField}
          {shownError}
          <button type="submit" className="btn-primary" disabled={busy}>
            {T.addSensor}
          </button>
          <button type="button" className="btn-secondary" onClick={onClose}>
            {T.cancel}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={openKeys}>
            {T.enterKeys}
          </button>
        </form>
      )}

      {step.kind === 'keys' && (
        <form onSubmit={(e) => void submitKeys(e)} data-form="keys">
          {notice && <p className="note">{notice}</p>}
          {catalog === null && <p>{T.loading}</p>}
          {catalog !== null && !catalog.ok && <p role="alert">{catalog.text}</p>}
          {catalog?.ok && catalog.models.length === 0 && <p>{T.catalogEmpty}</p>}
          {catalog?.ok && catalog.models.length > 0 && (
            <>
              <label className="form-label" htmlFor="lora-add-model">
                {T.model}
              </label>
              <select id="lora-add-model" className="form-input" value={catalogId} onChange={(e) => setCatalogId(e.target.value)}>
                <option value="">{T.chooseModel}</option>
                {catalog.models.map((m) => (
                  <option key={m.catalogId} value={m.catalogId}>
                    {modelDisplayName(m)}
                  </option>
                ))}
              </select>
              <label className="form-label" htmlFor="lora-add-deveui">
                {T.devEui}
              </label>
              <input
                id="lora-add-deveui"
                className="form-input"
                value={devEui}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setDevEui(e.target.value)}
              />
              <label className="form-label" htmlFor="lora-add-appkey">
                {T.appKey}
              </label>
              <input
                id="lora-add-appkey"
                className="form-input"
                type="password"
                value={appKey}
                autoComplete="off"
                onChange={(e) => setAppKey(e.target.value)}
              />
              <p className="note">{T.appKeyHint}</p>
              {nameField}
            </>
          )}
          {shownError}
          <button type="submit" className="btn-primary" disabled={busy || !catalog?.ok || catalog.models.length === 0}>
            {T.addSensor}
          </button>
          <button type="button" className="btn-secondary" onClick={onClose}>
            {T.cancel}
          </button>
        </form>
      )}

      {step.kind === 'added' && (
        <div>
          <p>{T.added}</p>
          {step.joined ? (
            <p>{T.joined}</p>
          ) : (
            <>
              <p>{waitingToJoin(step.name || step.devEui)}</p>
              <p className="note">{T.joinMayTake}</p>
            </>
          )}
          <button type="button" className="btn-primary" onClick={again}>
            {T.addAnother}
          </button>
          <button type="button" className="btn-secondary" onClick={onClose}>
            {T.cancel}
          </button>
        </div>
      )}
    </div>
  );
}
