// Settings → Devices → add a hub: find an unclaimed hub on this computer or the network (or
// at a typed address), name it and sign it to the active vessel.

import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from 'react';

import {
  ADD_HUB_TEXT as T,
  CANDIDATE_TEXT,
  candidateLine,
  candidateState,
  candidateTitle,
  canChoose,
  defaultNameFor,
  doneLine,
  namingIntro,
  noAnswerAt,
} from './addHubFlow';
import { bootstrapHub } from './deviceDeepLink';
import { pingHubAt, scanHubs, type HubCandidate } from './hubDiscovery';
import { hubEnvironment } from './hubEnvironment';
import { setHubHost } from './hubKeyStore';
import type { Outcome } from '../core/base/result';

export interface AddHubDeps {
  canDialLan(): boolean;
  scanHubs(): Promise<HubCandidate[]>;
  pingHubAt(host: string): Promise<HubCandidate | null>;
  bootstrapHub(name: string, host?: string): Promise<Outcome<{ hubId: string }>>;
  setHubHost(host: string): void;
}

export interface AddHubDialogProps {
  onClose(): void;
  /** Called once a hub was signed to the vessel. */
  onAdded?(hubId: string): void;
  /** Replaces the scan, ping and enrolment (tests). */
  deps?: Partial<AddHubDeps>;
}

const ERROR_STYLE = { color: 'var(--accent-red)' } as const;

type Step =
  | { kind: 'scanning' }
  | { kind: 'choosing'; candidates: HubCandidate[] }
  | { kind: 'address' }
  | { kind: 'naming'; candidate: HubCandidate }
  | { kind: 'done'; name: string };

export function AddHubDialog({ onClose, onAdded, deps: given }: AddHubDialogProps) {
  const deps: AddHubDeps = useMemo(
    () => ({
      canDialLan: () => hubEnvironment().canDialLan(),
      scanHubs: () => scanHubs(),
      pingHubAt: (host) => pingHubAt(host),
      bootstrapHub: (name, host) => bootstrapHub(name, {}, host),
      setHubHost,
      ...given,
    }),
    [given],
  );
  const lan = deps.canDialLan();
  const [step, setStep] = useState<Step>(lan ? { kind: 'scanning' } : { kind: 'address' });
  const [address, setAddress] = useState('');
  const [checking, setChecking] = useState(false);
  const [addressError, setAddressError] = useState<string | null>(null);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [backTo, setBackTo] = useState<Step>({ kind: 'address' });
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );

  const scan = useCallback(async () => {
    setStep({ kind: 'scanning' });
    const found = await deps.scanHubs().catch(() => []);
    if (alive.current) setStep({ kind: 'choosing', candidates: found });
  }, [deps]);

  useEffect(() => {
    if (lan) void scan();
    // One scan when the dialog opens; later scans are the user's.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const choose = (candidate: HubCandidate) => {
    setBackTo(step.kind === 'choosing' ? step : { kind: 'address' });
    setName(defaultNameFor(candidate.host));
    setError(null);
    setStep({ kind: 'naming', candidate });
  };

  const find = async (e: FormEvent) => {
    e.preventDefault();
    const host = address.trim();
    if (!host || !lan) return;
    setChecking(true);
    setAddressError(null);
    const found = await deps.pingHubAt(host).catch(() => null);
    if (!alive.current) return;
    setChecking(false);
    if (!found) setAddressError(noAnswerAt(host));
    else if (canChoose(found)) choose(found);
    else setStep({ kind: 'choosing', candidates: [found] });
  };

  const add = async (e: FormEvent, candidate: HubCandidate) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    const local = candidate.host === '127.0.0.1';
    const result = await deps.bootstrapHub(name, local ? undefined : candidate.host);
    if (!alive.current) return;
    setBusy(false);
    if (!result.ok) {
      setError(result.error || T.setupFailed);
      return;
    }
    if (!local) deps.setHubHost(candidate.host);
    setStep({ kind: 'done', name: name.trim() || defaultNameFor(candidate.host) });
    onAdded?.(result.hubId);
  };

  return (
    <div className="glass-card" role="dialog" aria-label={T.title}>
      <h2>{T.title}</h2>

      {step.kind === 'scanning' && (
        <div>
          <p>{T.scanning}</p>
          <p className="note">{T.scanningNote}</p>
        </div>
      )}

      {step.kind === 'choosing' && (
        <div>
          {step.candidates.length === 0 ? (
            <p>{T.noneFound}</p>
          ) : (
            <ul className="hub-candidates">
              {step.candidates.map((c) => (
                <li key={c.host}>
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={!canChoose(c)}
                    onClick={() => choose(c)}
                    data-host={c.host}
                  >
                    <strong>{candidateTitle(c)}</strong>
                    <span>{candidateLine(c)}</span>
                    <span className="note">{CANDIDATE_TEXT[candidateState(c)].detail}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button type="button" className="btn-secondary" onClick={() => void scan()}>
            {T.scanAgain}
          </button>
          <button type="button" className="btn-secondary" onClick={() => setStep({ kind: 'address' })}>
            {T.enterAddress}
          </button>
        </div>
      )}

      {step.kind === 'address' && (
        <form onSubmit={(e) => void find(e)}>
          {!lan && <p>{T.noLan}</p>}
          <label className="form-label" htmlFor="add-hub-address">
            {T.addressLabel}
          </label>
          <input
            id="add-hub-address"
            className="form-input"
            placeholder={T.addressPlaceholder}
            value={address}
            disabled={!lan}
            onChange={(e) => setAddress(e.target.value)}
          />
          <p className="note">{T.addressNote}</p>
          {addressError && <p role="alert" style={ERROR_STYLE}>{addressError}</p>}
          <button type="submit" className="btn-primary" disabled={!lan || checking || address.trim() === ''}>
            {checking ? T.checking : T.find}
          </button>
          {lan && (
            <button type="button" className="btn-secondary" onClick={() => void scan()}>
              {T.scanInstead}
            </button>
          )}
        </form>
      )}

      {step.kind === 'naming' && (
        <form onSubmit={(e) => void add(e, step.candidate)}>
          <p>{namingIntro(step.candidate.host)}</p>
          <label className="form-label" htmlFor="add-hub-name">
            {T.nameLabel}
          </label>
          <input id="add-hub-name" className="form-input" value={name} onChange={(e) => setName(e.target.value)} />
          {error && <p role="alert" style={ERROR_STYLE}>{error}</p>}
          <button type="submit" className="btn-primary" disabled={busy}>
            {busy ? T.settingUp : T.add}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setStep(backTo)}>
            {T.back}
          </button>
        </form>
      )}

      {step.kind === 'done' && (
        <div>
          <p>{doneLine(step.name)}</p>
          <p className="note">{T.doneNote}</p>
          <button type="button" className="btn-primary" onClick={onClose}>
            {T.done}
          </button>
        </div>
      )}

      {step.kind !== 'done' && (
        <button type="button" className="btn-secondary" onClick={onClose}>
          {T.cancel}
        </button>
      )}
    </div>
  );
}
