// The Hub Service screen: the hub's background service on this computer (install, start,
// stop, start with the computer, remove) and signing the hub that runs here to the vessel.
// The service commands are synchronous and freeze the page while they run, so an action
// shows its busy state (every action button disabled) before it calls one.

import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import type { Clock } from '../core/base/clock';
import { readKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { getVehiclesMap } from '../core/store/VehicleManager';
import { getMyRole, hasCapability } from '../core/store/vehicleCapabilities';
import {
  bootstrapHub,
  defaultHubName,
  hubSetupSteps,
  hubSignedState,
  lockedStepText,
  reconcileHubDeviceRecord,
  rotateHubToken,
  setPendingDeviceLink,
  teardownHub,
  type SetupStepState,
} from './deviceDeepLink';
import { hubForgetStaleVessel, hubLogs, hubPing, probeHub, type HubPing, type HubProbe, type HubStatus, type StaleVesselResult } from './hubApi';
import { hubEnvironment } from './hubEnvironment';
import { hubBaseUrl, hubHost, hubIsLocal, hubPort, setHubHost, setHubPort, staleHubVessels } from './hubKeyStore';
import {
  BROWSER_SEES_NO_HUB,
  RESTART_HERE,
  SERVICE_WINDOWS_FIRST,
  SETUP_WINDOW_PASSED_HERE,
  SIGNED_UNREADABLE_AFTER,
  SIGNED_UNREADABLE_BEFORE,
  SIGNED_UNREADABLE_BOLD,
  actionOutcome,
  portFromField,
  readHubServiceStatus,
  reportsLine,
  runHubServiceAction,
  setHubServiceAutoStart,
  staleVesselText,
  stepFaded,
  stepHeading,
  thrownOutcome,
  unpairOutcome,
  vesselHubLine,
  whereText,
  type ActionMessage,
  type HubServiceAction,
  type HubServiceStatus,
} from './hubService';
import { CANDIDATE_TEXT } from './addHubFlow';
import { RecentHubActivity } from './RecentHubActivity';

const REFRESH_EVERY_MS = 5000;
const NO_HUB_HERE = 'No hub is answering on this computer.';
export const ADD_DEVICE_LIMITED = 'Signing or removing a hub needs the vessel’s owner or a co-owner.';
export const CHECKING = 'Checking this computer…';

export interface HubServiceDeps {
  readServiceStatus(): Promise<HubServiceStatus>;
  serviceAction(action: HubServiceAction): Promise<unknown>;
  setAutoStart(enabled: boolean): Promise<unknown>;
  /** Whether this page can reach programs on this computer (false in a browser). */
  canDialLan(): boolean;
  hubPing(): Promise<HubPing>;
  /** The vessel's hub through the door choice: this computer's LAN door or the cloud relay. */
  probeHub(): Promise<HubProbe>;
  hubLogs(): Promise<{ path: string; lines: string }>;
  reconcileHubDeviceRecord(hubId: string, name?: string | null): void;
  localVesselIds(): string[];
  staleHubVessels(vids: readonly string[]): { vid: string }[];
  hubForgetStaleVessel(vids: readonly string[]): Promise<StaleVesselResult>;
  bootstrapHub(name: string): Promise<unknown>;
  rotateHubToken(hubId: string): Promise<unknown>;
  teardownHub(hubId: string): Promise<unknown>;
  hubBaseUrl(): string;
  hubHost(): string;
  hubPort(): number;
  setHubHost(host: string): void;
  setHubPort(port: number): void;
  hubIsLocal(): boolean;
  mayAddDevice(): boolean;
  vesselName(): string;
  /** Opens the hub's device row in Settings. */
  openHubConfiguration(hubId: string): void;
  /** Lets the busy state reach the screen before a synchronous native command freezes it. */
  beforeNativeCall(): Promise<void>;
  clock: Clock;
}

export interface HubServiceScreenProps {
  onBack: () => void;
  deps?: Partial<HubServiceDeps>;
}

/** One frame, so what was just set is on the screen before the page freezes. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    const raf = (globalThis as { requestAnimationFrame?: (cb: () => void) => unknown }).requestAnimationFrame;
    if (raf) raf(() => globalThis.setTimeout(resolve, 0));
    else globalThis.setTimeout(resolve, 0);
  });
}

function defaultDeps(): HubServiceDeps {
  return {
    readServiceStatus: () => readHubServiceStatus(),
    serviceAction: (action) => runHubServiceAction(action),
    setAutoStart: (enabled) => setHubServiceAutoStart(enabled),
    canDialLan: () => hubEnvironment().canDialLan(),
    hubPing: () => hubPing(),
    probeHub: () => probeHub(),
    hubLogs: () => hubLogs(),
    reconcileHubDeviceRecord,
    localVesselIds: () => Object.keys(getVehiclesMap()),
    staleHubVessels,
    hubForgetStaleVessel,
    bootstrapHub: (name) => bootstrapHub(name),
    rotateHubToken: (hubId) => rotateHubToken(hubId),
    teardownHub: (hubId) => teardownHub(hubId),
    hubBaseUrl,
    hubHost,
    hubPort,
    setHubHost,
    setHubPort,
    hubIsLocal,
    mayAddDevice: () => hasCapability(getMyRole(), 'add_device'),
    vesselName: () => (readKey('lt_vessel_name') ?? '').trim(),
    openHubConfiguration: (hubId) => {
      setPendingDeviceLink(hubId);
      raiseWindowEvent(WINDOW_EVENTS.navigateView, 'devices');
    },
    beforeNativeCall: nextPaint,
    clock: hubEnvironment().clock,
  };
}

interface HubView {
  status: HubStatus | null;
  /** Why there is no status (empty with one). */
  error: string;
  stale: string[];
  /** With no hub answering here: what answered for the vessel elsewhere, or why nothing did. */
  elsewhere: HubProbe | null;
}

const isFailure = (answer: unknown): answer is { ok: false; error?: string } =>
  typeof answer === 'object' && answer !== null && (answer as { ok?: unknown }).ok === false;

/** The current tab is drawn as the primary button. */
const tabClass = (current: boolean) => (current ? 'btn-primary' : 'btn-secondary');

function StepCard({ state, step, title, children }: { state: SetupStepState; step: number; title: string; children: ReactNode }) {
  return (
    <div className="glass-card hub-step" data-step={step} data-state={state} style={stepFaded(state) ? { opacity: 0.55 } : undefined}>
      <h3>{stepHeading(state, step, title)}</h3>
      {children}
    </div>
  );
}

export function HubServiceScreen({ onBack, deps: given }: HubServiceScreenProps) {
  const deps: HubServiceDeps = useMemo(() => ({ ...defaultDeps(), ...given }), [given]);
  const [tab, setTab] = useState<'status' | 'config'>('status');
  const [service, setService] = useState<HubServiceStatus | null>(null);
  const [ping, setPing] = useState<HubPing | null>(null);
  const [hub, setHub] = useState<HubView>({ status: null, error: '', stale: [], elsewhere: null });
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<ActionMessage | null>(null);
  const [name, setName] = useState(defaultHubName);
  const [hostField, setHostField] = useState(() => deps.hubHost());
  const [portField, setPortField] = useState(() => String(deps.hubPort()));
  const busyRef = useRef(false);
  const alive = useRef(true);
  const refreshing = useRef({ service: false, hub: false });

  const refreshService = useCallback(async () => {
    if (refreshing.current.service) return;
    refreshing.current.service = true;
    try {
      const status = await deps.readServiceStatus();
      if (alive.current) setService(status);
    } finally {
      refreshing.current.service = false;
    }
  }, [deps]);

  const refreshHub = useCallback(async () => {
    if (refreshing.current.hub) return;
    refreshing.current.hub = true;
    try {
      const answer = await deps.hubPing();
      // The vessel's hub is asked even when none answers here: it may run on another machine
      // and answer through the cloud, which is worth saying beside "none here".
      const probe = await deps.probeHub();
      if (probe.reachable && typeof probe.status.hubId === 'string' && probe.status.hubId !== '') {
        deps.reconcileHubDeviceRecord(probe.status.hubId, probe.status.name);
      }
      const stale = deps.staleHubVessels(deps.localVesselIds()).map((s) => s.vid);
      if (!alive.current) return;
      setPing(answer);
      const elsewhere = answer.present ? null : probe;
      if (!answer.present) setHub({ status: probe.reachable ? probe.status : null, error: deps.canDialLan() ? NO_HUB_HERE : BROWSER_SEES_NO_HUB, stale, elsewhere });
      else setHub(probe.reachable ? { status: probe.status, error: '', stale, elsewhere } : { status: null, error: probe.error, stale, elsewhere });
    } finally {
      refreshing.current.hub = false;
    }
  }, [deps]);

  const refreshAll = useCallback(() => Promise.all([refreshService(), refreshHub()]), [refreshService, refreshHub]);

  useEffect(() => {
    alive.current = true;
    void refreshAll();
    let timer: unknown = null;
    const tick = () => {
      if (!alive.current) return;
      if (!busyRef.current) void refreshAll();
      timer = deps.clock.setTimeout(tick, REFRESH_EVERY_MS);
    };
    timer = deps.clock.setTimeout(tick, REFRESH_EVERY_MS);
    return () => {
      alive.current = false;
      deps.clock.clearTimeout(timer);
    };
  }, [deps, refreshAll]);

  /** One action at a time: busy first, the message cleared, then the work, then both refreshes. */
  const act = async (work: () => Promise<unknown>, opts: { successText?: string; native?: boolean; outcome?: (answer: unknown) => ActionMessage } = {}) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setMessage(null);
    try {
      if (opts.native) await deps.beforeNativeCall();
      const answer = await work();
      const shown = opts.outcome ? opts.outcome(answer) : actionOutcome(answer, opts.successText);
      if (alive.current) setMessage(shown);
    } catch (e) {
      if (alive.current) setMessage(thrownOutcome(e));
    } finally {
      busyRef.current = false;
      if (alive.current) {
        setBusy(false);
        void refreshAll();
      }
    }
  };

  const serviceAction = (action: HubServiceAction) => act(() => deps.serviceAction(action), { native: true });
  const status = hub.status;
  const hubId = typeof status?.hubId === 'string' ? status.hubId : '';
  const signed = hubSignedState(ping?.registered === true, status ? { registered: status.registered === true } : null).signed;
  const steps = ping && service ? hubSetupSteps(service, signed, ping.present) : null;
  const mayAdd = deps.mayAddDevice();
  const vesselName = deps.vesselName();
  const baseUrl = deps.hubBaseUrl();

  const unpair = () =>
    act(() => deps.hubForgetStaleVessel(deps.localVesselIds()), {
      outcome: (r) => unpairOutcome(r as StaleVesselResult, baseUrl),
    });

  /** A refusal because the set-up window passed meanwhile says how to open a new one. */
  const signHere = async (hubName: string): Promise<unknown> => {
    const answer = await deps.bootstrapHub(hubName);
    if (!isFailure(answer)) return answer;
    const now = await deps.hubPing();
    if (now.present && !now.registered && !now.adoptable && !now.configDamaged) {
      return { ok: false, error: `${answer.error || 'The hub refused.'} ${RESTART_HERE}` };
    }
    return answer;
  };

  const openConfiguration = () => {
    if (hubId) deps.openHubConfiguration(hubId);
  };

  const stepOne = steps && (
    <StepCard state={steps.install} step={1} title="Install the background service">
      <p>
        The service is what keeps the hub running with nobody signed in — that is what makes this computer <em>always-on</em> rather than
        &quot;on while the app is open&quot;.
      </p>
      {steps.install === 'unsupported' ? (
        <p>{service?.detail || SERVICE_WINDOWS_FIRST}</p>
      ) : steps.install === 'done' ? (
        <>
          <p>Installed on this machine.</p>
          <button type="button" className="btn-danger-glow" disabled={busy} onClick={() => void serviceAction('remove')}>
            Remove the service
          </button>
        </>
      ) : (
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void serviceAction('install')}>
          Install the background service
        </button>
      )}
      <p className="note">Installing, starting or removing it raises one administrator prompt. Nothing else here does.</p>
    </StepCard>
  );

  const lookedAt = (word: string) => hub.error && <p className="note">{`${word} ${baseUrl} — ${hub.error}`}</p>;

  const stepTwo = steps && (
    <StepCard state={steps.register} step={2} title={`Sign this hub to ${vesselName || 'the vessel'}`}>
      {steps.register === 'locked' ? (
        <>
          {deps.canDialLan() ? (
            <>
              <p>{lockedStepText('register')}</p>
              {lookedAt('Looked at')}
            </>
          ) : (
            <p>{BROWSER_SEES_NO_HUB}</p>
          )}
          {hub.elsewhere && <p className="note">{vesselHubLine(hub.elsewhere, deps.hubHost())}</p>}
        </>
      ) : steps.register === 'done' && status ? (
        <>
          <p>
            <strong>{status.name || 'Hub'}</strong>
            {` is signed to this vehicle${whereText(deps.hubIsLocal(), deps.hubHost())} (${hubId})`}
          </p>
          <p className="note">{reportsLine(status)}</p>
          <button type="button" className="btn-secondary" disabled={busy || !hubId} onClick={openConfiguration}>
            Open this hub’s configuration →
          </button>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy || !mayAdd || !hubId}
            onClick={() => void act(() => deps.rotateHubToken(hubId), { successText: 'The hub has a new cloud credential.' })}
          >
            Re-issue its credential
          </button>
          <button
            type="button"
            className="btn-danger-glow"
            disabled={busy || !mayAdd || !hubId}
            onClick={() => void act(() => deps.teardownHub(hubId), { successText: 'Hub removed and its cloud access revoked.' })}
          >
            Remove this hub
          </button>
        </>
      ) : steps.register === 'done' ? (
        <>
          <p>
            {SIGNED_UNREADABLE_BEFORE}
            <strong>{SIGNED_UNREADABLE_BOLD}</strong>
            {SIGNED_UNREADABLE_AFTER}
          </p>
          {lookedAt('Asked')}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void refreshHub()}>
            Try again
          </button>
          {hub.stale.length > 0 && (
            <>
              <p>{staleVesselText(hub.stale)}</p>
              <button type="button" className="btn-danger-glow" disabled={busy} onClick={() => void unpair()}>
                Unpair this hub from the deleted vessel
              </button>
            </>
          )}
        </>
      ) : ping?.configDamaged ? (
        <p>{CANDIDATE_TEXT.damaged.detail}</p>
      ) : ping && !ping.adoptable ? (
        <p>{SETUP_WINDOW_PASSED_HERE}</p>
      ) : (
        <>
          <p>
            The hub is running but not signed to a vessel yet. Signing it here replaces whatever hub this vessel had — one vessel, one hub.
          </p>
          <label className="form-label" htmlFor="hub-service-name">
            Name it (you can change this later on its device row)
          </label>
          <input id="hub-service-name" className="form-input" value={name} disabled={busy} onChange={(e) => setName(e.target.value)} />
          <button
            type="button"
            className="btn-primary"
            disabled={busy || !mayAdd}
            onClick={() => void act(() => signHere(name), { successText: 'Hub signed — it now appears under Systems → Connectivity.' })}
          >
            Sign this hub to the vessel
          </button>
        </>
      )}
    </StepCard>
  );

  const autoStartLocked = service !== null && service.auto_start && service.auto_start_off_blocked !== '';

  const serviceSettings = (
    <div className="glass-card hub-service-settings">
      <h3>Service settings</h3>
      {!service || !steps ? (
        <p>{CHECKING}</p>
      ) : !service.supported ? (
        <p>{service.detail || SERVICE_WINDOWS_FIRST}</p>
      ) : (
        <>
          {steps.runService === 'locked' ? (
            <p>{lockedStepText('runService')}</p>
          ) : (
            <>
              <p>{service.running ? '🟢 Running' : '🟡 Installed, not running'}</p>
              {service.running ? (
                <button type="button" className="btn-secondary" disabled={busy} onClick={() => void serviceAction('stop')}>
                  Stop it
                </button>
              ) : (
                <>
                  <button type="button" className="btn-primary" disabled={busy || service.start_blocked !== ''} onClick={() => void serviceAction('start')}>
                    Start it
                  </button>
                  {service.start_blocked && <p className="note">{service.start_blocked}</p>}
                </>
              )}
            </>
          )}
          <label>
            <input
              type="checkbox"
              checked={service.auto_start}
              disabled={busy || !service.installed || autoStartLocked}
              onChange={(e) => {
                const enabled = e.target.checked;
                void act(() => deps.setAutoStart(enabled), { native: true });
              }}
            />{' '}
            Start the hub with this computer
          </label>
          {service.auto_start_note && <p className="note">{service.auto_start_note}</p>}
          {autoStartLocked && <p className="note">{`🔒 ${service.auto_start_off_blocked}`}</p>}
          {!service.installed && <p className="note">Install the service first (Status tab).</p>}
        </>
      )}
    </div>
  );

  const ownSettings = (
    <div className="glass-card hub-own-settings">
      <h3>The hub’s own settings</h3>
      <p>
        Its name and how often it reports belong to the vessel’s hub, not to this machine’s service — so they live on its device row, alongside every other device.
      </p>
      <button type="button" className="btn-secondary" disabled={!hubId} onClick={openConfiguration}>
        Open this hub’s configuration →
      </button>
      {!hubId &&
        (signed ? (
          <p className="note">
            {`This hub is signed to the vessel, but this app could not read its details, so it has no id to open. ${hub.error || 'Step 2 on the Status tab has the reason.'}`}
          </p>
        ) : (
          <p className="note">Available once a hub is signed to this vessel.</p>
        ))}
    </div>
  );

  const useAddress = () =>
    act(
      async () => {
        deps.setHubHost(hostField);
        deps.setHubPort(portFromField(portField));
      },
      { successText: 'Looking for a hub at the new address…' },
    );

  const address = (
    <div className="glass-card hub-address">
      <h3>Where this app reaches the hub</h3>
      <label className="form-label" htmlFor="hub-service-host">
        Host
      </label>
      <input id="hub-service-host" className="form-input" placeholder="127.0.0.1" value={hostField} onChange={(e) => setHostField(e.target.value)} />
      <label className="form-label" htmlFor="hub-service-port">
        Port
      </label>
      <input id="hub-service-port" className="form-input" placeholder="8722" value={portField} onChange={(e) => setPortField(e.target.value)} />
      <p className="note">
        Leave this as this computer if the hub runs here. It only affects the direct route on the vessel’s own network — from anywhere else the app reaches the hub through the cloud regardless.
      </p>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void useAddress()}>
        Use this address
      </button>
    </div>
  );

  const onStatusTab = tab === 'status';

  return (
    <div className="hub-service-screen">
      <button type="button" className="btn-secondary" onClick={onBack}>
        ← Back
      </button>
      <h2>Hub Service</h2>
      <p>{`${vesselName || 'This vessel'} — the always-on computer that carries it`}</p>
      <div role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'status'} className={tabClass(onStatusTab)} onClick={() => setTab('status')}>
          Status
        </button>
        <button type="button" role="tab" aria-selected={tab === 'config'} className={tabClass(!onStatusTab)} onClick={() => setTab('config')}>
          Configuration
        </button>
      </div>
      {message && (
        <p role={message.ok ? 'status' : 'alert'} className="hub-service-message" style={{ color: message.ok ? 'var(--accent-cyan)' : 'var(--accent-red)' }}>
          {message.text}
        </p>
      )}
      {tab === 'status' ? (
        <div className="hub-service-status">
          {!mayAdd && <p className="note">{ADD_DEVICE_LIMITED}</p>}
          {steps ? (
            <>
              {stepOne}
              {stepTwo}
            </>
          ) : (
            <p>{CHECKING}</p>
          )}
        </div>
      ) : (
        <div className="hub-service-config">
          {serviceSettings}
          {ownSettings}
          {signed && <RecentHubActivity readLogs={deps.hubLogs} />}
          {address}
        </div>
      )}
    </div>
  );
}
