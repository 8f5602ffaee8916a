// The dialog "Add Router / Connectivity": finds a GL.iNet router on the vessel network by
// itself, or lets the user pick a vendor, then adds the router either handed to the
// vessel's hub or managed by this app on the LAN, and writes its device record (and its GPS
// source record when the router is the vessel's position source).

import { useEffect, useRef, useState } from 'react';

import type { VesselWifi } from '../../devices/index';
import { hubManagedVendorText, isHubManagedVendor, pickHubLiteRouter, routerHasCapability, routerOptionAvailability } from '../../devices/index';
import { hubManagesRouters, vesselHubKind } from '../../hub/index';
import { glinetBaseUrl, glinetCheckInitialized } from '../drivers/glinet';
import { ROUTER_DRIVERS, getRouterDriver } from '../drivers/index';
import type { GpsHealth, ModemStatus, RouterProbe } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import { gpsHealthText } from '../status/routerStatus';
import {
  WIZARD_DEFAULT_HOSTS,
  WIZARD_DEFAULT_USERS,
  addAppManagedRouter,
  addHubManagedRouter,
  discoverGlinet,
  discoveryCandidates,
  portOf,
  readHubProbe,
  showsUsername,
  upsertRecord,
  type HubProbeResult,
  type RouterForm,
  knownRouterHosts,
} from '../wizard/wizardLogic';
import { messageOf } from '../../core/base/guards';

export interface AddRouterWizardProps {
  onClose(): void;
  localDeviceHttp: boolean;
  initialVendor?: string;
  gpsFirst?: boolean;
  linkGps?: { id: string; host?: string; port?: number };
}

type Step = 'vendor' | 'mode' | 'connect' | 'position' | 'review' | 'done';


function formFor(vendor: string, host = ''): RouterForm {
  const driver = getRouterDriver(vendor);
  return {
    vendor,
    name: '',
    host: host || WIZARD_DEFAULT_HOSTS[vendor] || '',
    port: driver ? String(driver.meta.defaultPort) : '',
    username: WIZARD_DEFAULT_USERS[vendor] ?? '',
    password: '',
  };
}

export function AddRouterWizard({ onClose, localDeviceHttp, initialVendor, gpsFirst, linkGps }: AddRouterWizardProps) {
  const env = routersEnvironment().wizard;
  const [step, setStep] = useState<Step>(initialVendor ? 'mode' : 'vendor');
  const [form, setForm] = useState<RouterForm>(() => formFor(initialVendor ?? 'glinet'));
  const [found, setFound] = useState<string | null>(null);
  const [discovering, setDiscovering] = useState(!initialVendor && localDeviceHttp);
  const [advanced, setAdvanced] = useState(false);
  const [hubChecked, setHubChecked] = useState(false);
  const [hubRouters, setHubRouters] = useState(false);
  const [hubName, setHubName] = useState('');
  const [wifi, setWifi] = useState<VesselWifi | null | undefined>(undefined);
  const [initialized, setInitialized] = useState<boolean | null>(null);
  const [checking, setChecking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');
  const [testLines, setTestLines] = useState<string[]>([]);
  const [probe, setProbe] = useState<RouterProbe | null>(null);
  const [hubProbe, setHubProbe] = useState<HubProbeResult | null>(null);
  const [gpsChoice, setGpsChoice] = useState<boolean | null>(null);
  const [applyWifi, setApplyWifi] = useState(true);
  const [apnManual, setApnManual] = useState(false);
  const [apn, setApn] = useState('');
  const [done, setDone] = useState<{ message: string | null; setPassword: boolean; gpsOn: boolean } | null>(null);
  const open = useRef(true);

  const hubManaged = isHubManagedVendor(form.vendor);
  const driver = getRouterDriver(form.vendor);
  const needsCreds = driver?.meta.needsCreds !== false;
  const uninitialised = !hubManaged && form.vendor === 'glinet' && initialized === false;
  const gpsOn = hubManaged
    ? gpsChoice ?? hubProbe?.gpsSupported === 'yes'
    : gpsChoice ?? true;

  useEffect(() => {
    open.current = true;
    void env.probeHub().then((p) => {
      if (!open.current) return;
      setHubChecked(true);
      if (p.reachable) {
        setHubRouters(hubManagesRouters(p.status));
        setHubName(typeof p.status.name === 'string' ? p.status.name : '');
      }
    });
    void env.loadWifi(env.vid()).then(
      (w) => open.current && setWifi(w),
      () => open.current && setWifi(null),
    );
    if (!initialVendor && localDeviceHttp) {
      void (async () => {
        const gateways = await env.addressList('default_gateways');
        const locals = await env.addressList('local_ipv4s');
        // A router the vessel already has is not "found" again: the wizard is then adding another.
        const candidates = discoveryCandidates(gateways, locals).filter((ip) => !knownRouterHosts(env.devices()).has(ip));
        const host = await discoverGlinet(candidates, env.challengePost);
        if (!open.current) return;
        setDiscovering(false);
        if (host) {
          setFound(host);
          setForm(formFor('glinet', host));
          setStep('mode');
        }
      })();
    }
    return () => {
      open.current = false;
    };
    // The remembered Wi-Fi, the hub status and the discovery run once per opening.
    // (The environment is read at the opening.)
  }, []);

  const set = (patch: Partial<RouterForm>) => setForm((f) => ({ ...f, ...patch }));

  const checkSetup = async () => {
    if (!form.host.trim()) return;
    setChecking(true);
    setError('');
    try {
      const state = await glinetCheckInitialized(glinetBaseUrl(form.host, portOf(form) ?? 80));
      if (open.current) setInitialized(state.initialized);
    } catch (e) {
      if (open.current) setError(messageOf(e, 'Couldn’t reach the router at that address.'));
    } finally {
      if (open.current) setChecking(false);
    }
  };

  useEffect(() => {
    if (step === 'connect' && !hubManaged && form.vendor === 'glinet' && form.host.trim() && initialized === null && localDeviceHttp) void checkSetup();
    // Only on entering the step with an address.
  }, [step]);

  const credential = () => ({ username: form.username.trim() || WIZARD_DEFAULT_USERS[form.vendor] || '', password: form.password });
  const passwordMissing = !hubManaged && !uninitialised && needsCreds && !form.password;

  async function runHubProbe(): Promise<HubProbeResult> {
    const answer = await env.hubAction({ action: 'probe', vendor: form.vendor, host: form.host.trim(), port: portOf(form), ...credential() });
    const result = readHubProbe(answer);
    setHubProbe(result);
    return result;
  }

  const test = async () => {
    setBusy(true);
    setError('');
    setTestLines([]);
    try {
      let p: RouterProbe | null = null;
      let modem: ModemStatus | null = null;
      let gps: GpsHealth | null = null;
      if (hubManaged) {
        const r = await runHubProbe();
        p = r.probe;
        const m = r.raw.modem;
        modem = m && typeof m === 'object' ? (m as ModemStatus) : null;
      } else {
        if (uninitialised) {
          setError('This router hasn’t been set up yet, so there’s nothing to sign in to. Add it and the app will set its password.');
          return;
        }
        const session = await driver!.login!({ netHost: form.host, netPort: portOf(form) }, credential());
        p = driver!.probe ? await driver!.probe(session) : null;
        modem = driver!.readModem ? await driver!.readModem(session).catch(() => null) : null;
        gps = driver!.readGpsHealth ? await driver!.readGpsHealth(session).catch(() => null) : null;
        setProbe(p);
      }
      const lines = [`✓ Connected: ${p?.model || 'router'}${p?.firmware ? ` · firmware ${p.firmware}` : ''}`];
      if (modem) {
        lines.push(
          `${modem.carrier || 'No carrier'} · ${modem.mode || 'unknown mode'}${modem.rsrp !== undefined ? ` · RSRP ${modem.rsrp} dBm` : ''}${modem.sim && modem.sim !== 'ok' ? ` · SIM ${modem.sim}` : ''}`,
        );
      }
      if (gps) lines.push(`${gpsHealthText(gps).icon} ${gpsHealthText(gps).title}`);
      if (open.current) setTestLines(lines);
    } catch (e) {
      if (open.current) setError(messageOf(e, hubManaged ? 'The hub could not reach the router.' : 'Test failed.'));
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const next = async () => {
    setError('');
    if (!form.host.trim()) return setError('Enter the router address.');
    if (passwordMissing || (hubManaged && needsCreds && !form.password)) {
      return setError('Enter the router’s admin password — or press Check to see if it still needs setting up.');
    }
    if (hubManaged && !hubProbe) {
      setBusy(true);
      try {
        await runHubProbe();
      } catch (e) {
        setBusy(false);
        return setError(messageOf(e, 'The hub could not reach the router.'));
      }
      setBusy(false);
    }
    setStep(advanced ? 'position' : 'review');
  };

  const add = async () => {
    setBusy(true);
    setError('');
    setProgress('');
    try {
      if (hubManaged) {
        const outcome = await addHubManagedRouter(
          { form, probe: hubProbe, gpsOn, linkGps: linkGps ?? null, manualApn: advanced && apnManual && apn.trim() ? apn.trim() : null },
          { hubAction: env.hubAction, mintToken: env.mintToken, randomId: routersEnvironment().common.randomId, devices: env.devices(), onProgress: setProgress },
        );
        if (!outcome.ok) return setError(outcome.error);
        env.saveDevices(outcome.records);
        if (outcome.forgetGpsCredentialOf) env.forgetGpsCredential(outcome.forgetGpsCredentialOf);
        setDone({ message: outcome.message, setPassword: false, gpsOn });
      } else {
        const outcome = await addAppManagedRouter(
          { form, uninitialised, applyWifi, providesGps: gpsOn, probe },
          {
            vid: env.vid(),
            devicePassword: env.devicePassword,
            wifi: wifi ?? null,
            login: (f, c) => driver!.login!({ netHost: f.host, netPort: portOf(f) }, c),
            saveCredential: env.saveCredential,
            randomId: routersEnvironment().common.randomId,
            onProgress: setProgress,
          },
        );
        if (!outcome.ok) return setError(outcome.error);
        env.saveDevices(upsertRecord(env.devices(), outcome.record));
        setDone({ message: outcome.message, setPassword: outcome.setPassword, gpsOn });
      }
      setStep('done');
    } finally {
      if (open.current) setBusy(false);
    }
  };

  const back = (to: Step) => (
    <button type="button" className="btn-secondary" onClick={() => setStep(to)}>
      ← Back
    </button>
  );

  const optionCtx = { hubManagesRouters: hubRouters, hubLite: !!pickHubLiteRouter(env.devices(), vesselHubKind(env.devices())).hubLite, hubChecked, localDeviceHttp };
  const apnCapable = hubManaged && routerHasCapability(null, form.vendor, 'apn');
  const defaultPort = driver ? String(driver.meta.defaultPort) : '';

  return (
    <div className="modal-backdrop">
      <div className="glass-card router-wizard" role="dialog" aria-label="Add Router / Connectivity">
        <div className="router-card-head">
          <h2>Add Router / Connectivity</h2>
          <button type="button" className="btn-secondary" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>

        {step === 'vendor' && (
          <div className="router-wizard-step">
            <p>Add the router or cellular gateway that keeps this vessel online. The app reads its signal, carrier and data use — and its GPS, if it has one.</p>
            {!localDeviceHttp && (
              <p className="note">
                A GL.iNet is set up over your local network, which a browser can't reach — add one from the desktop or mobile app while connected to the vessel's network. A Cradlepoint, Peplink or Starlink is set up by the vessel's hub and can be added from here.
              </p>
            )}
            {discovering && <p className="form-hint">Looking for a router on this network…</p>}
            {Object.values(ROUTER_DRIVERS).map((d) => {
              const availability = routerOptionAvailability(d.meta.vendor, optionCtx);
              return (
                <button
                  key={d.meta.vendor}
                  type="button"
                  className="tile-btn"
                  disabled={!availability.available}
                  onClick={() => {
                    setForm(formFor(d.meta.vendor, form.host && form.vendor === d.meta.vendor ? form.host : ''));
                    setInitialized(null);
                    setStep('mode');
                  }}
                >
                  {d.meta.icon} {d.meta.label} — {hubManagedVendorText(d.meta.vendor) || d.meta.blurb}
                  {!availability.available && <span className="form-hint"> {availability.reason}</span>}
                </button>
              );
            })}
            <p className="form-hint">Teltonika is on the way.</p>
          </div>
        )}

        {step === 'mode' && (
          <div className="router-wizard-step">
            {found && form.vendor === 'glinet' && <p className="note">✓ Found your GL.iNet router at {found}.</p>}
            {gpsFirst && (
              <p className="note">
                🛰️ A router's GPS is set up through the router: it becomes a managed router (signal, data use, its settings) and its position feeds the vessel when the router reports that it has GPS.
              </p>
            )}
            <p>How would you like to set it up?</p>
            <button type="button" className="tile-btn" onClick={() => (setAdvanced(false), setStep('connect'))}>
              ⚡ Quick setup (recommended) —{' '}
              {hubManaged
                ? `Recommended defaults: ${needsCreds ? 'the hub keeps the router sign-in' : 'the hub reads the dish'}, GPS as the position source when the router reports it has GPS, cloud reporting by the hub. You'll see a summary before anything is applied.`
                : "Recommended defaults: secured with this vessel's Device Password, GPS as the position source. You'll see a summary before anything is applied."}
            </button>
            <button type="button" className="tile-btn" onClick={() => (setAdvanced(true), setStep('connect'))}>
              🛠 Advanced setup — Step through each setting — connection, position source, cloud reporting — before the summary.
            </button>
            {!initialVendor &&
              (found ? (
                <button type="button" className="btn-secondary" onClick={() => setStep('vendor')}>
                  ← Add a different router instead
                </button>
              ) : (
                back('vendor')
              ))}
          </div>
        )}

        {step === 'connect' && (
          <div className="router-wizard-step">
            <h3>Connection</h3>
            <label className="form-label">
              Name
              <input className="form-input" id="router-name" value={form.name} onChange={(e) => set({ name: e.target.value })} />
            </label>
            <label className="form-label">
              Router address
              <input
                className="form-input"
                id="router-host"
                placeholder={WIZARD_DEFAULT_HOSTS[form.vendor] || 'e.g. 192.168.8.1'}
                value={form.host}
                onChange={(e) => (set({ host: e.target.value }), setInitialized(null))}
              />
            </label>
            <label className="form-label">
              Port
              <input className="form-input" id="router-port" placeholder={defaultPort} value={form.port} onChange={(e) => set({ port: e.target.value })} />
            </label>
            {!hubManaged && form.vendor === 'glinet' && localDeviceHttp && (
              <p className="form-hint">
                <button type="button" className="btn-secondary" disabled={checking || !form.host.trim()} onClick={() => void checkSetup()}>
                  {checking ? 'Checking…' : 'Check this router'}
                </button>{' '}
                Finds out whether it still needs its first-time setup.
              </p>
            )}
            {uninitialised ? (
              <>
                <p className="note">🔒 This router hasn’t been set up yet — it has no password at all.</p>
                <p className="form-hint">Adding it will set its password to this vessel’s Device Password, and put it on the vessel’s Wi-Fi if one is saved. Nothing to type.</p>
              </>
            ) : (
              needsCreds && (
                <>
                  {showsUsername(form.vendor) && (
                    <label className="form-label">
                      Router admin username
                      <input className="form-input" id="router-user" value={form.username} onChange={(e) => set({ username: e.target.value })} />
                    </label>
                  )}
                  <label className="form-label">
                    Router admin password
                    <input className="form-input" id="router-password" type="password" value={form.password} onChange={(e) => set({ password: e.target.value })} />
                  </label>
                  <p className="form-hint">
                    {hubManaged
                      ? 'The password for the router’s own admin page. The hub signs in with it and keeps it — it is never stored on this device.'
                      : `${initialized === true ? 'This router has already been set up, so it has a password of its own.' : 'The password for the router’s own admin page.'} Stored securely for this vessel’s admins — never shared with other members.`}
                  </p>
                </>
              )
            )}
            <button
              type="button"
              className="btn-secondary"
              disabled={busy || !form.host.trim() || (needsCreds && !uninitialised && !form.password)}
              onClick={() => void test()}
            >
              {busy ? 'Testing…' : '🧪 Test'}
            </button>
            {testLines.map((l) => (
              <p key={l} className="form-hint">
                {l}
              </p>
            ))}
            <div className="router-card-head">
              {back('mode')}
              <button type="button" className="btn-primary" disabled={busy} onClick={() => void next()}>
                Next →
              </button>
            </div>
          </div>
        )}

        {step === 'position' && (
          <div className="router-wizard-step">
            <h3>📍 Position (GPS)</h3>
            {!(hubManaged && hubProbe?.gpsSupported === 'no') && (
              <label className="form-label">
                <input type="checkbox" checked={gpsOn} onChange={(e) => setGpsChoice(e.target.checked)} /> Use this router as the vessel's position source
              </label>
            )}
            {hubManaged && hubProbe?.gpsSupported === 'unknown' && <p className="form-hint">The router didn’t report GPS capability.</p>}
            {hubManaged && gpsOn && (
              <p className="form-hint">
                {routerHasCapability(null, form.vendor, 'gpsSwitch')
                  ? "The hub switches the router's GPS on and reads its position."
                  : form.vendor === 'starlink'
                    ? "The hub reads the dish's position when Starlink allows it — local GPS access was switched off in May 2026 for standard plans (Priority plans have it back)."
                    : "The hub reads the router's position when the model has GPS."}
                {' A GPS device is created for it in the GPS section'}
                {linkGps ? ' — your existing GPS record becomes that device' : ''}.
              </p>
            )}
            {!hubManaged && gpsOn && (
              <>
                <p className="form-hint">
                  The router reports its own position — from its cellular modem's GNSS, or from a USB GPS receiver plugged into it. It finds whichever is present; there is nothing to pick.
                </p>
                <p className="form-hint">A USB receiver needs the router's USB serial drivers. If a position never arrives, run mgtl-setup-usb-gps on the router.</p>
              </>
            )}
            {apnCapable && (
              <label className="form-label">
                Cellular APN
                <select className="form-input" value={apnManual ? 'manual' : 'auto'} onChange={(e) => setApnManual(e.target.value === 'manual')}>
                  <option value="auto">Automatic — the modem picks the carrier profile</option>
                  <option value="manual">Set a name — some carriers and private plans need one</option>
                </select>
                {apnManual && <input className="form-input" placeholder="e.g. vzwinternet" value={apn} onChange={(e) => setApn(e.target.value)} />}
              </label>
            )}
            {!hubManaged && (
              <>
                <label className="form-label">
                  <input type="checkbox" checked={applyWifi} onChange={(e) => setApplyWifi(e.target.checked)} /> Put this router on the vessel’s Wi-Fi
                </label>
                <p className="form-hint">
                  {wifi?.ssid
                    ? `Broadcasts ${wifi.ssid} so the vehicle’s devices join it without being re-provisioned. Guest networks are left alone.`
                    : 'This vessel has no saved Wi-Fi yet, so there is nothing to apply.'}
                </p>
              </>
            )}
            <div className="router-card-head">
              {back('connect')}
              <button type="button" className="btn-primary" onClick={() => setStep('review')}>
                Next →
              </button>
            </div>
          </div>
        )}

        {step === 'review' && (
          <div className="router-wizard-step">
            <h3>📋 Review</h3>
            <p>Nothing has been applied yet. Adding the router does the following:</p>
            <ul className="router-advice">
              <li>Added to vessel: {env.vesselName() || 'the vessel currently active in the app'}</li>
              <li>
                {form.name.trim() || probe?.model || hubProbe?.probe?.model || driver?.meta.label || 'Router'} at {form.host.trim()}
                {form.port.trim() && form.port.trim() !== defaultPort ? `:${form.port.trim()}` : ''}
              </li>
              {hubManaged && <li>Managed by: the hub{hubName ? ` “${hubName}”` : ''} — it signs in, reads and configures the router</li>}
              <li>
                {hubManaged && !needsCreds
                  ? 'Sign-in: none needed — the dish answers on the local network'
                  : hubManaged
                    ? 'Password: kept on the hub, which signs in for you'
                    : uninitialised
                      ? "Password: set to this vessel's Device Password — this router has none yet"
                      : 'Password: the one you entered (unchanged on the router)'}
              </li>
              <li>
                {gpsOn
                  ? `Position source: ${form.vendor === 'starlink' ? 'this dish' : 'this router'}${hubManaged ? (form.vendor === 'cradlepoint' ? ' — the hub switches its GPS on and a GPS device is created' : ' — the hub reads its position and a GPS device is created') : ''}`
                  : 'Position source: off'}
              </li>
              {advanced && apnCapable && <li>APN: {apnManual && apn.trim() ? apn.trim() : 'automatic'}</li>}
              {!hubManaged && (
                <li>
                  Wi-Fi:{' '}
                  {wifi === undefined
                    ? 'checking…'
                    : wifi?.ssid && (applyWifi || uninitialised)
                      ? `${wifi.ssid} — the vehicle’s network`
                      : uninitialised
                        ? 'the router’s own factory network'
                        : 'left as it is'}
                </li>
              )}
              <li>{hubManaged ? 'Cloud reporting: the hub reports for it — nothing is installed on the router' : 'Cloud reporting: once Quaybright OS is installed on it — from the router’s settings'}</li>
              <li>{hubManaged ? 'Status updates: every 5 minutes — read by the hub' : 'Status updates: every three hours, and immediately when something changes'}</li>
            </ul>
            {uninitialised && wifi === null && (
              <p className="note">
                ⚠️ This vessel has no saved Wi-Fi, so this router will come up on its own factory network. Sensors already set up for this vessel expect the vessel's network and will not be able to join — they go silent with no alerts. Save it first under Settings → Vessels → Vessel Wi-Fi, then add the router.
              </p>
            )}
            <div className="router-card-head">
              {back(advanced ? 'position' : 'connect')}
              <button type="button" className="btn-secondary" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="btn-primary" disabled={busy} onClick={() => void add()}>
                {busy ? progress || 'Working…' : 'Add Router'}
              </button>
            </div>
          </div>
        )}

        {step === 'done' && done && (
          <div className="router-wizard-step">
            <h3>✅ Router Added!</h3>
            {done.setPassword && <p>🔒 Its password is now this vehicle's Device Password (Settings → Vehicles → Advanced).</p>}
            {done.message && <p>{done.message}</p>}
            <p>
              {hubManaged
                ? `The hub keeps an eye on ${form.vendor === 'starlink' ? 'its obstructions, outages and speed' : 'its signal, carrier and data use'}${done.gpsOn ? ', and reports its GPS as this vessel’s position' : ''} — from anywhere, with nobody aboard. `
                : `The app will keep an eye on its signal, carrier and data use while it's on the same network${done.gpsOn ? ', and use its GPS for this vessel’s position' : ''}. `}
              You can adjust it any time in Settings → Devices → Configuration.
            </p>
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </div>
        )}

        {error && <p className="router-error">{error}</p>}
        {busy && progress && step !== 'review' && <p className="form-hint">{progress}</p>}
      </div>
    </div>
  );
}
