// "Add GPS / Location Source": choose a kind, fill it in and test it, hand it to the hub
// where the hub can read it, and add the source record.

import { useEffect, useState } from 'react';

import { addDevice, getDevices, isDeviceEnabled } from '../../core/store/VehicleManager';
import { formatLatLon } from '../../core/store/vehicleLocation';
import { isDesktopShell } from '../../shell';
import { GPS_DISCOVER_SECS, hubGpsConfigure, hubGpsDiscover, isHubRecord, probeHub, type HubProbe } from '../../hub';
import { enableModemGps, isGnssOff } from '../../routers';
import { readGpsSourceFix } from '../position/readers';
import {
  canReadGpsKindHere,
  isHubReadableGpsKind,
  newGpsSourceId,
  ROUTER_GPS_KINDS,
  writeRouterCredential,
  type GpsSourceRecord,
  type RouterCredential,
  type RouterGpsKindInfo,
} from '../position/sources';
import {
  addGpsSource,
  autoPick,
  completionText,
  hostRequired,
  hubByDefault,
  INTERVAL_CHOICES,
  DEFAULT_INTERVAL_SEC,
  kindChoice,
  MANAGED_ROUTER_TEXT,
  newDraft,
  parseFoundNmea,
  readableHere,
  readerChoice,
  sourceIntro,
  type AddSourceDeps,
  type FoundNmea,
  type GpsPlace,
  type GpsSourceDraft,
} from './gpsSourceLogic';
import { messageOf } from '../../core/base/guards';

export interface GpsDialogDeps {
  probeHub(): Promise<HubProbe>;
  hubGpsDiscover(): Promise<unknown[]>;
  hubGpsConfigure: AddSourceDeps['hubGpsConfigure'];
  readGpsSourceFix(source: GpsSourceRecord, cred?: RouterCredential): Promise<{ lat: number; lon: number; acc?: number }>;
  writeRouterCredential: AddSourceDeps['writeRouterCredential'];
  addDevice: AddSourceDeps['addDevice'];
  newId(): string;
  inDesktopShell(): boolean;
  /** The active vessel has a hub of its own: only then is a hub asked, offered or spoken of. */
  vesselHasHub(): boolean;
  /** Whether a test failure is the GL.iNet driver's "modem GPS is switched off". */
  isModemGpsOff(error: unknown): boolean;
  /** Switches a GL.iNet modem's GPS on through the router driver. */
  enableModemGps?: (source: GpsSourceRecord, cred: RouterCredential) => Promise<void>;
  /** Opens this device's location settings, where they can be opened. */
  openLocationSettings?: () => void;
}

const defaultDeps = (): GpsDialogDeps => ({
  probeHub: () => probeHub(),
  hubGpsDiscover: () => hubGpsDiscover(),
  hubGpsConfigure: (body) => hubGpsConfigure(body),
  readGpsSourceFix,
  writeRouterCredential,
  addDevice,
  newId: newGpsSourceId,
  inDesktopShell: isDesktopShell,
  vesselHasHub: () => getDevices().some((d) => isDeviceEnabled(d) && isHubRecord(d)),
  isModemGpsOff: isGnssOff,
  enableModemGps: (source, cred) => enableModemGps(source, cred),
});

export interface AddGpsSourceDialogProps {
  onClose(): void;
  /** This device can reach LAN devices. */
  lanReach: boolean;
  /** Hands router kinds to the router wizard. */
  onRouterWizard?: (kind: string) => void;
  deps?: Partial<GpsDialogDeps>;
}

type Step = 'source' | 'configure' | 'completion';
type Outcome = { viaHub: boolean; handOverFailure: string | null; text: string };

const PERMISSION_DENIED = /permission|denied/i;

export function AddGpsSourceDialog({ onClose, lanReach, onRouterWizard, deps: over }: AddGpsSourceDialogProps) {
  const [deps] = useState<GpsDialogDeps>(() => ({ ...defaultDeps(), ...over }));
  const [hub] = useState(() => deps.vesselHasHub());
  const place: GpsPlace = { lanReach, desktopShell: deps.inDesktopShell(), routerHandOver: !!onRouterWizard, hub };
  const [step, setStep] = useState<Step>('source');
  const [draft, setDraft] = useState<GpsSourceDraft | null>(null);
  const [hubCanDiscover, setHubCanDiscover] = useState(false);
  const [search, setSearch] = useState<{ state: 'idle' | 'busy' | 'done'; found: FoundNmea[]; error: string | null }>({ state: 'idle', found: [], error: null });
  const [test, setTest] = useState<{ busy: boolean; text: string | null; ok: boolean; gpsOff: boolean; denied: boolean }>({
    busy: false,
    text: null,
    ok: false,
    gpsOff: false,
    denied: false,
  });
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [outcome, setOutcome] = useState<Outcome | null>(null);

  useEffect(() => {
    if (!hub) return;
    let live = true;
    void deps.probeHub().then(
      (p) => live && setHubCanDiscover(p.reachable && Array.isArray(p.status.capabilities) && p.status.capabilities.includes('gps_discover')),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [deps, hub]);

  const choose = (kind: RouterGpsKindInfo) => {
    const c = kindChoice(kind, place, isHubReadableGpsKind);
    if (c.action === 'router-wizard') return onRouterWizard?.(kind.kind);
    if (c.action === 'disabled') return;
    setDraft(newDraft(kind, hubByDefault(kind, place, isHubReadableGpsKind)));
    setStep('configure');
    setError(null);
  };

  const pickFound = (f: FoundNmea) => setDraft((d) => (d ? { ...d, host: f.host, port: String(f.port), protocol: f.protocol } : d));
  const findNmea = async () => {
    setSearch({ state: 'busy', found: [], error: null });
    try {
      const found = parseFoundNmea(await deps.hubGpsDiscover());
      setSearch({ state: 'done', found, error: null });
      const only = autoPick(found);
      if (only) pickFound(only);
    } catch (e) {
      setSearch({ state: 'done', found: [], error: messageOf(e, 'The hub could not search the network.') });
    }
  };

  const typedSource = (d: GpsSourceDraft): GpsSourceRecord =>
    ({
      id: 'gps-test',
      type: 'gps_source',
      role: 'GPS',
      name: d.name || d.kind.label,
      gpsSource: d.kind.kind,
      gpsHost: d.host.trim(),
      ...(/^\d+$/.test(d.port.trim()) ? { gpsPort: Number(d.port.trim()) } : {}),
      gpsProtocol: d.protocol,
    }) as GpsSourceRecord;
  const cred = (d: GpsSourceDraft): RouterCredential => ({ username: d.username, password: d.password });

  const runTest = async () => {
    if (!draft) return;
    setTest({ busy: true, text: null, ok: false, gpsOff: false, denied: false });
    try {
      const fix = await deps.readGpsSourceFix(typedSource(draft), cred(draft));
      const acc = typeof fix.acc === 'number' ? ` (±${Math.round(fix.acc)} m)` : '';
      setTest({ busy: false, text: `✓ Fix acquired: ${formatLatLon(fix.lat, fix.lon)}${acc}`, ok: true, gpsOff: false, denied: false });
    } catch (e) {
      const text = messageOf(e, 'Test failed.');
      setTest({ busy: false, text, ok: false, gpsOff: deps.isModemGpsOff(e), denied: PERMISSION_DENIED.test(text) });
    }
  };
  const enableGps = async () => {
    if (!draft || !deps.enableModemGps) return;
    setTest((t) => ({ ...t, busy: true }));
    try {
      await deps.enableModemGps(typedSource(draft), cred(draft));
    } catch (e) {
      setTest({ busy: false, text: messageOf(e, 'Enabling GPS failed.'), ok: false, gpsOff: true, denied: false });
      return;
    }
    await runTest();
  };

  const add = async () => {
    if (!draft) return;
    setAdding(true);
    setError(null);
    try {
      const r = await addGpsSource(draft, place, {
        ...deps,
        hubReadable: isHubReadableGpsKind,
        canStreamHere: (k) => canReadGpsKindHere(k, place.desktopShell),
      });
      if (!r.added) setError(r.error);
      else {
        setOutcome({ viaHub: r.viaHub, handOverFailure: r.handOverFailure, text: completionText(draft, r.viaHub, canStream) });
        setStep('completion');
      }
    } finally {
      setAdding(false);
    }
  };

  const set = (fields: Partial<GpsSourceDraft>) => setDraft((d) => (d ? { ...d, ...fields } : d));
  const kind = draft?.kind;
  const nmea = kind?.kind === 'nmea';
  const canStream = kind ? canReadGpsKindHere(kind.kind, place.desktopShell) : false;
  const chooseReader = kind ? readerChoice(kind, place, isHubReadableGpsKind) : false;
  const readsHere = !draft?.viaHub;
  const testable = kind ? readableHere(kind, place) : false;

  return (
    <div className="modal-backdrop" role="presentation">
      <div className="glass-card gps-dialog" role="dialog" aria-label="Add GPS / Location Source">
        <div className="watch-card-head">
          <span>Add GPS / Location Source</span>
          <button type="button" className="watch-exit" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>

        {step === 'source' && (
          <>
            <p className="watch-text">{sourceIntro(place)}</p>
            <div className="gps-kinds">
              {ROUTER_GPS_KINDS.map((k) => {
                const c = kindChoice(k, place, isHubReadableGpsKind);
                const reason = c.action === 'disabled' ? c.reason : undefined;
                return (
                  <button key={k.kind} type="button" className="btn-secondary gps-kind" disabled={!!reason} title={reason} onClick={() => choose(k)}>
                    <span>
                      {k.icon} {k.label}
                    </span>
                    <span className="watch-note">{k.blurb}</span>
                    {c.action === 'router-wizard' && <span className="watch-note">{MANAGED_ROUTER_TEXT}</span>}
                    {reason && <span className="watch-note">{reason}</span>}
                  </button>
                );
              })}
            </div>
          </>
        )}

        {step === 'configure' && draft && kind && (
          <>
            <button type="button" className="btn-secondary" onClick={() => setStep('source')}>
              ← Change
            </button>
            <div className="gps-form">
              <label>
                Name
                <input value={draft.name} placeholder={kind.label} onChange={(e) => set({ name: e.target.value })} />
              </label>
              {nmea && hubCanDiscover && (
                <div className="gps-find">
                  <button type="button" className="btn-secondary" disabled={search.state === 'busy'} onClick={() => void findNmea()}>
                    Find NMEA on the network
                  </button>
                  {search.state === 'busy' && (
                    <p className="watch-note">The hub is listening for NMEA on the network — about {GPS_DISCOVER_SECS} seconds.</p>
                  )}
                  {search.error && <p className="watch-warning">{search.error}</p>}
                  {search.state === 'done' && !search.error && search.found.length === 0 && (
                    <p className="watch-note">The hub heard no NMEA on the usual ports. You can enter the address by hand below.</p>
                  )}
                  {search.found.map((f) => (
                    <button key={`${f.protocol}/${f.host}:${f.port}`} type="button" className="btn-secondary gps-found" onClick={() => pickFound(f)}>
                      {f.protocol.toUpperCase()} {f.host}:{f.port} · {f.sentences.join(', ')} · {f.fix ? formatLatLon(f.fix.lat, f.fix.lon) : 'no fix yet'}
                    </button>
                  ))}
                </div>
              )}
              <label>
                {nmea ? 'Source address' : 'Router address'}
                <input value={draft.host} placeholder={nmea ? 'e.g. 192.168.1.10' : 'e.g. 192.168.1.1'} onChange={(e) => set({ host: e.target.value })} />
              </label>
              {nmea && draft.protocol === 'udp' && (
                <p className="watch-note">
                  For UDP the app listens on the port below and takes positions only from this address. Leave it empty to take the first sender heard: its address is filled in here and kept until you change it.
                </p>
              )}
              <label>
                Port
                <input value={draft.port} inputMode="numeric" onChange={(e) => set({ port: e.target.value })} />
              </label>
              {nmea && (
                <label>
                  Protocol
                  <select value={draft.protocol} onChange={(e) => set({ protocol: e.target.value as 'tcp' | 'udp' })}>
                    <option value="tcp">TCP (connect to the source)</option>
                    <option value="udp">UDP (listen for broadcasts)</option>
                  </select>
                </label>
              )}
              {kind.needsCredentials && (
                <>
                  <label>
                    Router username
                    <input value={draft.username} onChange={(e) => set({ username: e.target.value })} />
                  </label>
                  <label>
                    Router password
                    <input type="password" value={draft.password} onChange={(e) => set({ password: e.target.value })} />
                  </label>
                  <p className="watch-note">Stored only on this device — never synced or sent to our servers.</p>
                </>
              )}
              {chooseReader && (
                <label>
                  Read by
                  <select value={draft.viaHub ? 'hub' : 'here'} onChange={(e) => set({ viaHub: e.target.value === 'hub' })}>
                    <option value="here">This computer — while the app is open</option>
                    <option value="hub">The vessel’s hub — also while this computer is off</option>
                  </select>
                </label>
              )}
              {canStream && readsHere && (
                <label>
                  Update mode
                  <select value={draft.mode} onChange={(e) => set({ mode: e.target.value as 'poll' | 'listen' })}>
                    <option value="poll">On a schedule (battery-friendly)</option>
                    <option value="listen">Live — continuous feed</option>
                  </select>
                  <span className="watch-note">
                    {draft.mode === 'listen'
                      ? 'Positions stream in continuously — movement shows up within seconds (best for anchor watch). Saves and cloud updates are throttled automatically while you sit still.'
                      : 'The source is checked on the schedule below.'}
                  </span>
                </label>
              )}
              <label>
                {canStream && readsHere && draft.mode === 'listen' ? 'Cloud update while stationary' : 'Update every'}
                <select value={draft.intervalSec ?? DEFAULT_INTERVAL_SEC} onChange={(e) => set({ intervalSec: Number(e.target.value) })}>
                  {INTERVAL_CHOICES.map((c) => (
                    <option key={c.sec} value={c.sec}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </label>
              {kind.kind === 'glinet' && (
                <p className="watch-note">
                  Works with GL.iNet cellular routers on 3.x and 4.x firmware (Spitz X750 / X3000 and similar). On 4.x the modem's GPS must be switched on once —
                  if the test says it's off, use the Enable GPS button that appears.
                </p>
              )}
            </div>
            {testable && (
              <button type="button" className="btn-secondary" disabled={test.busy || (hostRequired(draft) && !draft.host.trim())} onClick={() => void runTest()}>
                {test.busy ? 'Testing…' : '🧪 Test'}
              </button>
            )}
            {test.text && <p className={test.ok ? 'watch-text' : 'watch-warning'}>{test.text}</p>}
            {test.denied && deps.openLocationSettings && (
              <button type="button" className="btn-secondary" onClick={deps.openLocationSettings}>
                🔓 Open Location Settings
              </button>
            )}
            {test.gpsOff && deps.enableModemGps && (
              <button type="button" className="btn-secondary" disabled={test.busy} onClick={() => void enableGps()}>
                🛰️ Enable GPS on the router
              </button>
            )}
            {error && <p className="watch-warning">{error}</p>}
            <div className="watch-actions">
              <button type="button" className="btn-secondary" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="btn-primary" disabled={adding} onClick={() => void add()}>
                {adding ? 'Handing to hub…' : 'Add Source'}
              </button>
            </div>
          </>
        )}

        {step === 'completion' && outcome && (
          <>
            <p className="watch-text">✅ GPS Source Added!</p>
            <p className="watch-text">{outcome.text}</p>
            {outcome.handOverFailure !== null && (
              <p className="watch-warning">
                Couldn't hand this to the vessel's hub ({outcome.handOverFailure}) — this device will poll it instead. Once a hub is set up, remove and re-add the
                source to move it there.
              </p>
            )}
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </>
        )}
      </div>
    </div>
  );
}
