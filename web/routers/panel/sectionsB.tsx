// The router panel's later sections: position, network, Wi-Fi, security, upkeep, the
// Quaybright OS card's place and the reboot buttons.

import { useState } from 'react';

import { readJsonKey, writeKey } from '../../core/base/webStorage';
import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { readLocalRouterCredential, saveRouterCredential } from '../credentials';
import type { FirmwareCheck, LanSettings, PortForward, Reservation, RouterClient, WifiRadio } from '../drivers/types';
import {
  applyLockdownState,
  canEnforceLockdown,
  intendedRequest,
  intentDrift,
  lockdownIntentRecord,
  lockdownMatches,
  lockdownRequest,
  normalizeMac,
  parseLockdownIntent,
  plannedApprovedDevices,
  policyKind,
  readLockdownState,
  unseenVesselDevices,
  type ListedDevice,
  type LockdownClient,
  type LockdownIntent,
  type LockdownPolicy,
  type LockdownState,
} from '../lockdown/lockdown';
import { LockdownPanel } from '../lockdown/LockdownPanel';
import { hubLiteStatus } from '../../hub/index';
import { routerVendorPatch, type RouterOsVerdict } from '../osDetect';
import { isValidMac, validatePortForward } from '../rules';
import { routersEnvironment } from '../routersEnvironment';
import { useNetDeviceState } from '../status/hooks';
import { gpsHealthText } from '../status/routerStatus';
import {
  adminPasswordProblem,
  devicesLeftByLanMove,
  firmwareCardText,
  firmwareProgressText,
  firmwareInstallQuestion,
  internetTestTarget,
  isFactoryDefaultPassword,
  parsePing,
  pingText,
  readSerialPorts,
  readUsbGpsOutput,
  serialScanText,
} from './panelLogic';
import { OsInstallCard } from '../ui/OsInstallCard';
import { Confirm, Section, usePanel } from './panelFrame';
import { isChangedIdentityRefusal } from './routerSession';
import { chooseGpsDevice, setUpUsbGps, listSerialPorts } from './provisioning';

const sleep = (ms: number) => new Promise<void>((resolve) => routersEnvironment().clock.setTimeout(resolve, ms));
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

// ---- 6. Position ------------------------------------------------------------------------------

export function PositionSection() {
  const p = usePanel();
  const env = routersEnvironment();
  const shell = env.inDesktopShell();
  const qbOs = p.device.netVendor === 'quaybright';
  const [provides, setProvides] = useState(p.device.netProvidesGps === true);
  const [receiver, setReceiver] = useState<string>(p.device.netGpsKind === 'nmea' ? str(p.device.netGpsDevice) : '');
  const [ports, setPorts] = useState<string[] | null>(null);
  const [dirty, setDirty] = useState(false);
  const [applied, setApplied] = useState(false);
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const host = str(p.device.netHost);

  const scan = async (quiet: boolean) => {
    const pw = await p.act(async (_s, c) => c.password ?? '');
    if (pw === null) return;
    const r = await listSerialPorts(host, pw);
    if (!r.ok) {
      if (!quiet) p.say(false, r.error);
      return;
    }
    const found = readSerialPorts(r.output).ports;
    setPorts(found);
    if (!quiet) p.say(true, serialScanText(found.length));
  };

  const install = async (force: boolean) => {
    const pw = await p.act(async (_s, c) => c.password ?? '');
    if (pw === null) return;
    p.say(true, force ? 'Reinstalling the USB serial drivers on the router…' : 'Installing the USB serial drivers on the router…');
    const r = await setUpUsbGps(host, pw, { force });
    if (!r.ok) {
      p.say(false, r.error);
      return;
    }
    const outcome = readUsbGpsOutput(r.output);
    if (outcome.driversReady) p.patchRecord({ netUsbGpsInstalledAt: env.clock.now() });
    p.say(outcome.ok, outcome.message);
    await scan(true);
  };

  const runTest = async () => {
    setTesting(true);
    if (p.device.netGpsKind === 'nmea') {
      setTest({ ok: true, text: `✓ USB GPS — ${str(p.device.netGpsDevice) || 'receiver'}` });
    } else if (!p.driver.readGpsHealth) {
      setTest({ ok: false, text: '⚠️ This router can’t report its GPS state.' });
    } else {
      const h = await p.act((s) => p.driver.readGpsHealth!(s));
      if (!h) setTest({ ok: false, text: '⚠️ Could not reach the router.' });
      else {
        const t = gpsHealthText(h);
        setTest({ ok: h.state === 'fix', text: `${h.state === 'fix' ? '✓ ' : '⚠️ '}${t.title} — ${t.detail}` });
      }
    }
    setTesting(false);
  };

  const apply = async () => {
    const initial = p.device.netGpsKind === 'nmea' ? str(p.device.netGpsDevice) : '';
    if (receiver !== initial && qbOs) {
      const pw = await p.act(async (_s, c) => c.password ?? '');
      if (pw === null) return;
      const r = await chooseGpsDevice(host, pw, receiver || null);
      if (!r.ok) {
        p.say(false, r.error || 'Could not apply the receiver choice.');
        return;
      }
      p.say(true, r.output || 'Receiver applied.');
    }
    p.patchRecord({
      netProvidesGps: provides,
      netGpsKind: receiver ? 'nmea' : undefined,
      netGpsDevice: receiver || undefined,
      netGpsStreamPort: undefined,
    });
    p.capture({ gps: { provides } });
    setDirty(false);
    setApplied(true);
  };

  const summary = p.device.netGpsKind === 'nmea'
    ? `USB GPS${p.device.netGpsDevice ? ` (${str(p.device.netGpsDevice)})` : ''}`
    : p.device.netProvidesGps === true
      ? "Router's own GPS"
      : 'Off';

  return (
    <Section icon="📍" title="Position (GPS)" summary={summary} onFirstOpen={() => (qbOs && shell ? void scan(true) : undefined)}>
      <label>
        <input
          type="checkbox"
          checked={provides}
          disabled={p.busy || !p.may}
          onChange={(e) => {
            setProvides(e.target.checked);
            setDirty(true);
            setApplied(false);
          }}
        />
        Use this router as the vessel's position source
      </label>
      {provides && (
        <>
          <p className="form-hint">
            The router reports its own position — from its cellular modem's GNSS, or from a USB GPS receiver plugged into it. It uses
            whichever is present; there is nothing to choose.
          </p>
          <button type="button" className="btn-secondary" disabled={p.busy || testing} onClick={() => void runTest()}>
            {testing ? 'Testing…' : 'Test position'}
          </button>
          {test && <p className={test.ok ? 'router-ok' : 'router-warning'}>{test.text}</p>}
        </>
      )}
      {qbOs && shell && (
        <>
          {typeof p.device.netUsbGpsInstalledAt === 'number' ? (
            <p>
              ✓ USB GPS drivers installed{' '}
              <button type="button" className="btn-secondary" disabled={p.busy || !p.may} onClick={() => void install(true)}>
                Reinstall drivers
              </button>
            </p>
          ) : (
            <p>
              <button type="button" className="btn-secondary" disabled={p.busy || !p.may} onClick={() => void install(false)}>
                🛰 Install USB GPS Drivers
              </button>{' '}
              <span className="form-hint">Installs the router's USB serial drivers and looks for a plugged-in receiver.</span>
            </p>
          )}
          <label>
            GPS receiver:
            <select
              value={receiver}
              disabled={p.busy || !p.may}
              onChange={(e) => {
                setReceiver(e.target.value);
                setDirty(true);
                setApplied(false);
              }}
            >
              <option value="">Automatic (modem first, then USB)</option>
              {(ports ?? []).map((port) => (
                <option key={port} value={port}>
                  {port}
                </option>
              ))}
            </select>
          </label>
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void scan(false)}>
            🔍 Scan
          </button>
          {ports !== null && ports.length === 0 && (
            <p className="form-hint">No serial devices found. Plug the receiver into the router's USB port, then press the button again.</p>
          )}
        </>
      )}
      {qbOs && !shell && (
        <p className="form-hint">
          A USB receiver needs the router's USB serial drivers — installing them from here needs the desktop app. Manually: run
          mgtl-setup-usb-gps on the router.
        </p>
      )}
      <button type="button" className="btn-primary" disabled={p.busy || !p.may || !dirty} onClick={() => void apply()}>
        Apply
      </button>
      {dirty && <span className="form-hint"> Unapplied changes</span>}
      {applied && <span className="router-ok"> ✓ Applied</span>}
    </Section>
  );
}

// ---- 7. Network -------------------------------------------------------------------------------

export function NetworkSection() {
  const p = usePanel();
  const [lan, setLan] = useState<LanSettings | null>(null);
  const [form, setForm] = useState<LanSettings | null>(null);
  const [ifaces, setIfaces] = useState<LanSettings[]>([]);
  const [mode, setMode] = useState<string | null>(null);
  const [reservations, setReservations] = useState<Reservation[] | null>(null);
  const [forwards, setForwards] = useState<PortForward[] | null>(null);
  const [res, setRes] = useState({ mac: '', ip: '', name: '' });
  const [fwd, setFwd] = useState({ proto: 'tcp', port: '', ip: '' });
  const [askForward, setAskForward] = useState(false);

  const load = async () => {
    const r = await p.act(async (s) => ({
      lan: await p.driver.readLan!(s),
      list: p.driver.readLanList ? await p.driver.readLanList(s).catch(() => []) : [],
      mode: p.driver.readNetMode ? await p.driver.readNetMode(s).catch(() => null) : null,
    }));
    if (!r) return;
    setLan(r.lan);
    setForm(r.lan);
    setIfaces(r.list);
    setMode(r.mode);
    p.capture({ lan: { ip: r.lan.ip, netmask: r.lan.netmask, dhcpStart: r.lan.dhcpStart, dhcpEnd: r.lan.dhcpEnd } });
    p.say(true, 'Network settings loaded from the router.');
  };

  const loadLists = async (quiet = false) => {
    const r = await p.act(async (s) => ({
      reservations: p.driver.readReservations ? await p.driver.readReservations(s) : [],
      forwards: p.driver.readPortForwards ? await p.driver.readPortForwards(s) : [],
    }));
    if (!r) return;
    setReservations(r.reservations);
    setForwards(r.forwards);
    p.capture({ reservations: r.reservations, portForwards: r.forwards });
    if (!quiet) p.say(true, 'Loaded from the router.');
  };

  const changed =
    !!lan &&
    !!form &&
    (form.ip !== lan.ip || form.netmask !== lan.netmask || String(form.dhcpStart ?? '') !== String(lan.dhcpStart ?? '') || String(form.dhcpEnd ?? '') !== String(lan.dhcpEnd ?? ''));
  const empty = !form || [form.ip, form.netmask, form.dhcpStart, form.dhcpEnd].some((v) => String(v ?? '').trim() === '');
  const leaving = lan && form ? devicesLeftByLanMove(getDevices(), p.device.id, lan, form) : [];

  const moveLan = async () => {
    if (!form) return;
    const sent = await p.act(async (s) => {
      await p.driver.writeLan!(s, form);
      return true;
    });
    if (!sent) return;
    p.patchRecord({ netHost: form.ip });
    p.say(
      true,
      `LAN change sent. The router is moving to ${form.ip} — your device will get a new address from it shortly (rejoin its network if needed), then reload to verify.`,
    );
  };

  const change = async (work: () => Promise<unknown>, done: string) => {
    const r = await p.act(async () => {
      await work();
      return true;
    });
    if (!r) return;
    await loadLists(true);
    p.say(true, done);
  };

  const addForward = () => {
    const problem = validatePortForward({ srcPort: fwd.port, destIp: fwd.ip, destPort: fwd.port });
    if (problem) {
      p.say(false, problem);
      return;
    }
    setAskForward(true);
  };

  const field = (key: keyof LanSettings, label: string) => (
    <label>
      {label}
      <input
        value={String(form?.[key] ?? '')}
        disabled={p.busy || !p.may}
        onChange={(e) => form && setForm({ ...form, [key]: e.target.value })}
      />
    </label>
  );

  return (
    <Section icon="🌐" title="Network" summary={lan?.ip ?? null} onFirstOpen={() => void load()}>
      <p className="form-hint">Router address, DHCP pool and guest network.</p>
      <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
        Reload
      </button>
      {mode && <p>{`Router mode: ${mode}`}</p>}
      {ifaces.length > 1 && <p>{`Interfaces: ${ifaces.map((i) => `${i.iface ?? ''} ${i.ip}`.trim()).join(' · ')}`}</p>}
      {form && (
        <div className="router-form">
          {field('ip', 'Router IP')}
          {field('netmask', 'Netmask')}
          {field('dhcpStart', 'DHCP pool start')}
          {field('dhcpEnd', 'DHCP pool end')}
          <Confirm
            label="Apply LAN change…"
            question={
              <>
                <p>🛑 Changing the router's LAN address disconnects every device on its network until they rejoin at the new range — including this app's connection to it.</p>
                {leaving.length > 0 && (
                  <>
                    <p>These saved devices will need their addresses updated afterwards:</p>
                    <ul>
                      {leaving.map((d) => (
                        <li key={`${d.name}-${d.ip}`}>{`${d.name} — ${d.ip}`}</li>
                      ))}
                    </ul>
                  </>
                )}
              </>
            }
            yes={`Yes, move to ${form.ip}`}
            disabled={p.busy || !p.may || !changed || empty}
            onYes={() => void moveLan()}
          />
        </div>
      )}
      <p className="form-hint">Fixed addresses and internet access to a device.</p>
      <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void loadLists()}>
        {reservations ? 'Reload from router' : 'Load'}
      </button>
      {reservations && (
        <div>
          <p>Fixed addresses</p>
          <p className="form-hint">Keeps a device on the same address after a reboot or power cut — worth doing for any sensor you've saved by IP.</p>
          {reservations.length === 0 ? (
            <p className="form-hint">None set.</p>
          ) : (
            <ul className="router-list">
              {reservations.map((r) => (
                <li key={r.mac}>
                  {r.ip} {r.name || r.mac}{' '}
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={p.busy || !p.may}
                    onClick={() => void change(() => p.act((s) => p.driver.removeReservation!(s, r.mac)), 'Fixed address removed.')}
                  >
                    Remove
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="router-form">
            <input aria-label="MAC address" placeholder="MAC address" value={res.mac} onChange={(e) => setRes({ ...res, mac: e.target.value })} />
            <input aria-label="IP address" placeholder="IP address" value={res.ip} onChange={(e) => setRes({ ...res, ip: e.target.value })} />
            <input aria-label="Name (optional)" placeholder="Name (optional)" value={res.name} onChange={(e) => setRes({ ...res, name: e.target.value })} />
            <button
              type="button"
              className="btn-secondary"
              disabled={p.busy || !p.may}
              onClick={() => {
                if (!isValidMac(res.mac)) {
                  p.say(false, 'That MAC address does not look right (aa:bb:cc:dd:ee:ff).');
                  return;
                }
                const entry: Reservation = { mac: res.mac.trim(), ip: res.ip.trim(), ...(res.name.trim() ? { name: res.name.trim() } : {}) };
                void change(() => p.act((s) => p.driver.addReservation!(s, entry)), 'Fixed address added.').then(() =>
                  setRes({ mac: '', ip: '', name: '' }),
                );
              }}
            >
              Add
            </button>
          </div>
          <p>Internet access to a device (port forwarding)</p>
          <p className="router-warning">
            ⚠️ Each rule opens a way in from the internet to one device. Only add one you actually need, and prefer a device that requires a
            password.
          </p>
          {(forwards ?? []).length === 0 ? (
            <p className="form-hint">None — nothing on this vessel is reachable from the internet.</p>
          ) : (
            <ul className="router-list">
              {(forwards ?? []).map((f) => (
                <li key={f.id ?? `${f.proto}-${f.srcPort}-${f.destIp}`}>
                  {`${f.proto || 'tcp'} ${f.srcPort ?? ''} → ${f.destIp}${f.destPort ? `:${f.destPort}` : ''}${f.enabled ? '' : ' (off)'}`}{' '}
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={p.busy || !p.may || !f.id}
                    onClick={() => void change(() => p.act((s) => p.driver.removePortForward!(s, f.id!)), 'Port forward removed.')}
                  >
                    Remove
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="router-form">
            <select aria-label="protocol" value={fwd.proto} onChange={(e) => setFwd({ ...fwd, proto: e.target.value })}>
              <option value="tcp">TCP</option>
              <option value="udp">UDP</option>
              <option value="tcp,udp">Both</option>
            </select>
            <input aria-label="port" placeholder="port" value={fwd.port} onChange={(e) => setFwd({ ...fwd, port: e.target.value })} />
            <input aria-label="device IP" placeholder="device IP" value={fwd.ip} onChange={(e) => setFwd({ ...fwd, ip: e.target.value })} />
            <button type="button" className="btn-secondary" disabled={p.busy || !p.may} onClick={addForward}>
              Add…
            </button>
          </div>
          {askForward && (
            <div className="router-confirm">
              <p>{`🛑 This makes ${fwd.ip.trim()} reachable from the internet on port ${fwd.port.trim()}. Anyone who finds it can try to connect.`}</p>
              <button
                type="button"
                className="btn-primary"
                disabled={p.busy}
                onClick={() => {
                  setAskForward(false);
                  const rule: PortForward = { proto: fwd.proto, srcPort: fwd.port.trim(), destIp: fwd.ip.trim(), destPort: fwd.port.trim(), enabled: true };
                  void change(() => p.act((s) => p.driver.addPortForward!(s, rule)), 'Port forward added.');
                }}
              >
                Yes, open it
              </button>
              <button type="button" className="btn-secondary" onClick={() => setAskForward(false)}>
                Cancel
              </button>
            </div>
          )}
        </div>
      )}
    </Section>
  );
}

// ---- 8. Wi-Fi ---------------------------------------------------------------------------------

export function WifiSection() {
  const p = usePanel();
  const [radios, setRadios] = useState<WifiRadio[] | null>(null);
  const [edits, setEdits] = useState<Record<string, { ssid: string; key: string }>>({});

  const load = async (quiet = false) => {
    const r = await p.act((s) => p.driver.readWifi!(s));
    if (!r) return;
    setRadios(r);
    setEdits({});
    p.capture({ wifi: r });
    if (!quiet) p.say(true, 'Wi-Fi loaded from the router.');
  };

  const write = async (change: Parameters<NonNullable<typeof p.driver.writeWifi>>[1], cutsConnection: boolean) => {
    const sent = await p.act(async (s) => {
      await p.driver.writeWifi!(s, change);
      return true;
    });
    if (!sent) return;
    await sleep(2000);
    const back = await p.act((s) => p.driver.readWifi!(s));
    if (back) {
      setRadios(back);
      setEdits({});
      p.capture({ wifi: back });
      p.say(true, 'Wi-Fi updated.');
    } else if (cutsConnection) {
      p.say(true, 'Sent. The Wi-Fi restarted, so this app may have lost its connection — rejoin the network and reload.');
    } else {
      p.say(true, 'Sent, but the router did not answer the read-back; reload in a moment to confirm.');
    }
  };

  const first = radios?.flatMap((r) => r.networks)[0]?.ssid ?? null;
  return (
    <Section icon="📶" title="Wi-Fi" summary={first}>
      {!radios ? (
        <>
          <p className="form-hint">Network names, passwords, guest Wi-Fi and channel.</p>
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
            Load current
          </button>
        </>
      ) : (
        <>
          {radios.map((radio) => (
            <div key={radio.device} className="router-form">
              <p>{`${radio.band || radio.device} band`}</p>
              <label>
                Channel
                <select
                  value={String(radio.channel ?? 0)}
                  disabled={p.busy || !p.may}
                  onChange={(e) => void write({ device: radio.device, channel: Number(e.target.value) }, false)}
                >
                  <option value="0">Auto</option>
                  {(radio.channels ?? []).map((c) => (
                    <option key={c} value={String(c)}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
              {radio.networks.length === 0 && <p className="form-hint">No networks on this band.</p>}
              {radio.networks.map((n) => {
                const edit = edits[n.iface] ?? { ssid: n.ssid ?? '', key: '' };
                const nameChanged = edit.ssid !== (n.ssid ?? '');
                const keyTyped = edit.key !== '';
                const what = nameChanged && keyTyped ? 'name and password' : nameChanged ? 'name' : 'password';
                return (
                  <div key={n.iface} className="router-form">
                    <p>{n.guest ? 'Guest network' : 'Main network'}</p>
                    <label>
                      <input
                        type="checkbox"
                        checked={n.enabled}
                        disabled={p.busy || !p.may}
                        onChange={(e) => void write({ iface: n.iface, enabled: e.target.checked }, !n.guest)}
                      />
                      On
                    </label>
                    <label>
                      <input
                        type="checkbox"
                        checked={n.hidden}
                        disabled={p.busy || !p.may}
                        onChange={(e) => void write({ iface: n.iface, hidden: e.target.checked }, false)}
                      />
                      Hidden
                    </label>
                    <input
                      aria-label="Network name"
                      value={edit.ssid}
                      disabled={p.busy || !p.may}
                      onChange={(e) => setEdits({ ...edits, [n.iface]: { ...edit, ssid: e.target.value } })}
                    />
                    <input
                      aria-label="New password"
                      type="password"
                      placeholder="New password (leave blank)"
                      value={edit.key}
                      disabled={p.busy || !p.may}
                      onChange={(e) => setEdits({ ...edits, [n.iface]: { ...edit, key: e.target.value } })}
                    />
                    {keyTyped && edit.key.length < 8 && <p className="router-error">Wi-Fi passwords must be at least 8 characters.</p>}
                    {(nameChanged || keyTyped) && (
                      <Confirm
                        label="Apply…"
                        question={`⚠️ Changing this network's ${what} disconnects everything using it${n.guest ? '' : ' — including this app, if you are on this Wi-Fi'}. You may need to rejoin.`}
                        yes="Yes, apply"
                        disabled={p.busy || !p.may || (keyTyped && edit.key.length < 8)}
                        onYes={() =>
                          void write(
                            { iface: n.iface, ...(nameChanged ? { ssid: edit.ssid } : {}), ...(keyTyped ? { key: edit.key } : {}) },
                            !n.guest,
                          )
                        }
                      />
                    )}
                  </div>
                );
              })}
            </div>
          ))}
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
            Reload from router
          </button>
        </>
      )}
    </Section>
  );
}

// ---- 9. Security ------------------------------------------------------------------------------

export const lockdownIntentKey = (deviceId: string): string => `lockdown_intent_${deviceId}`;

const readIntent = (deviceId: string): LockdownIntent | null => parseLockdownIntent(readJsonKey(lockdownIntentKey(deviceId)));

/** This computer's own IPv4 addresses (desktop shell), to find it among the router's clients. */
async function ownAddresses(): Promise<string[]> {
  const env = routersEnvironment();
  if (!env.inDesktopShell()) return [];
  try {
    const answer = await env.invoke<unknown>('local_ipv4s', {});
    return Array.isArray(answer) ? answer.filter((a): a is string => typeof a === 'string') : [];
  } catch {
    return [];
  }
}

const slash24 = (ip: string): string => ip.split('.').slice(0, 3).join('.');

export function SecuritySection() {
  const p = usePanel();
  const [state, setState] = useState<LockdownState | null>(null);
  const [clients, setClients] = useState<LockdownClient[]>([]);
  const [mode, setMode] = useState<string | null>(null);
  const [policy, setPolicy] = useState<LockdownPolicy>({ deviceAcl: 'off', egressFilter: false });
  const [selfMac, setSelfMac] = useState<string | null>(null);
  const [manual, setManual] = useState<ListedDevice[]>([]);
  const [exceptions, setExceptions] = useState<ListedDevice[]>([]);
  const [released, setReleased] = useState(false);
  // The router's own reports say so too, wherever this device is.
  const reported = useNetDeviceState(p.device.id);
  // What this app last applied to this router (the stored intent), as the section last read it.
  const [applied, setApplied] = useState<LockdownIntent | null>(null);
  const host = str(p.device.netHost);

  const devices = getDevices();
  const planned = [...plannedApprovedDevices(clients, selfMac, policy.deviceAcl), ...manual.filter(() => policy.deviceAcl !== 'off')];

  const load = async () => {
    const r = await p.act(async (s, credential) => {
      const list: RouterClient[] = p.driver.readClients ? await p.driver.readClients(s) : [];
      const netMode = p.driver.readNetMode ? await p.driver.readNetMode(s).catch(() => null) : null;
      let rules: LockdownState | null = null;
      let failure = '';
      try {
        rules = await readLockdownState(p.device, credential.password ?? '');
      } catch (e) {
        failure = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
      }
      return { list, netMode, rules, failure };
    });
    if (!r) return;
    const byIp = new Map(devices.map((d) => [str(d.type === 'network_device' ? d.netHost : d.localIp).trim(), d]));
    const matched: LockdownClient[] = r.list.map((c) => {
      const d = c.ip ? byIp.get(c.ip.trim()) : undefined;
      return { mac: c.mac, ip: c.ip, link: c.link, deviceName: d?.name, deviceId: d?.id };
    });
    setClients(matched);
    setMode(r.netMode);
    if (!r.rules) {
      // A changed SSH identity is said as it is: the panel offers to forget the old one.
      p.say(false, isChangedIdentityRefusal(r.failure) ? r.failure : 'Could not read the router’s firewall.');
      return;
    }
    // The rules are shown once everything below is read, so that a scope picked meanwhile is
    // not replaced by the one derived from them.
    // The router's agent releases the restrictions on its own when it cannot reach the hub.
    const status = p.device.netAgentEnrolled === true ? await hubLiteStatus(p.device, routersEnvironment().hubContext()).catch(() => null) : null;
    setReleased(status?.lockdownReleased === true);
    const mine = (await ownAddresses()).find((ip) => slash24(ip) === slash24(host));
    const self = mine ? matched.find((c) => c.ip === mine) : undefined;
    const selfAddress = self ? normalizeMac(self.mac) : null;
    setSelfMac(selfAddress);
    const intent = readIntent(p.device.id);
    setApplied(intent);
    // The router still holds what this app applied: its policy comes back with the devices
    // that keep internet and the ones added by address, so that Apply sends the same again.
    if (intent && lockdownMatches(r.rules, intendedRequest(intent, matched))) {
      setPolicy(intent.policy);
      setExceptions(intent.exceptions);
      setManual(intent.manual);
    } else setPolicy({ deviceAcl: r.rules.catchAll ? 'both' : 'off', egressFilter: false });
    setState(r.rules);
  };

  const request = lockdownRequest(
    policyKind(policy),
    planned.map((d) => d.mac),
    exceptions.map((d) => d.mac),
  );
  // Drift is the router's rules against what this app last applied there, not against a
  // choice being edited: a scope picked but not yet applied is no outside change.
  const drift = state !== null && applied !== null && intentDrift(state, applied, clients);

  const apply = async () => {
    const answer = await p.act(async (_s, credential) => applyLockdownState(p.device, credential.password ?? '', request));
    if (!answer) {
      p.say(false, 'The security settings could not be applied.');
      return;
    }
    const intent: LockdownIntent = { policy, exceptions, manual, request };
    writeKey(lockdownIntentKey(p.device.id), JSON.stringify(lockdownIntentRecord(intent)));
    setApplied(intent);
    setState(answer);
    p.say(
      lockdownMatches(answer, request),
      lockdownMatches(answer, request)
        ? 'Security settings applied — the router confirmed them.'
        : 'Applied, but the router reports a different rule set than expected — reload to inspect.',
    );
  };

  const extra: string[] = [];
  if (policy.egressFilter) {
    if (devices.some((d) => d.type === 'linktap_valve')) {
      extra.push(
        'Your water valve is controlled through LinkTap’s service. Its gateway must be in the keep-internet list above, or the valve — including automatic flood shutoff — stops responding.',
      );
    }
    if (devices.some((d) => d.type === 'shelly_sensor')) {
      extra.push(
        'Your sensors currently report to the cloud directly. Until their webhooks point at this router’s relay, sensors NOT in the keep-internet list will stop reporting.',
      );
    }
  }

  return (
    <Section icon="🔒" title="Security" summary={state ? (state.catchAll ? 'restricted' : 'off') : null} onFirstOpen={() => void load()}>
      <LockdownPanel
        policy={policy}
        stateRead={state !== null}
        supportedScopes={['off', 'both']}
        planned={planned}
        unresolved={unseenVesselDevices(clients, devices).map((d) => d.name || d.role)}
        essentials={[]}
        allowIds={[]}
        exceptions={exceptions}
        netMode={mode}
        busy={p.busy}
        canEnforce={canEnforceLockdown() && p.may}
        drift={drift}
        released={released || reported?.lockdownReleased === true}
        extraWarnings={extra}
        onScope={(deviceAcl) => setPolicy({ ...policy, deviceAcl })}
        onEgress={(egressFilter) => setPolicy({ ...policy, egressFilter })}
        onToggleEssential={() => {}}
        onAddMac={(mac) => setManual([...manual.filter((d) => d.mac !== mac), { mac, label: mac, source: 'manual' }])}
        onAddException={(mac) => {
          const known = clients.find((c) => normalizeMac(c.mac) === mac && c.deviceName);
          setExceptions([
            ...exceptions.filter((d) => d.mac !== mac),
            known ? { mac, label: known.deviceName!, source: 'device' } : { mac, label: mac, source: 'manual' },
          ]);
        }}
        onApply={() => void apply()}
      />
      <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
        Reload
      </button>
    </Section>
  );
}

// ---- 10. Router upkeep ------------------------------------------------------------------------

export function UpkeepSection() {
  const p = usePanel();
  const [factory, setFactory] = useState(false);
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [check, setCheck] = useState<FirmwareCheck | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [ping, setPing] = useState<{ ok: boolean; text: string } | null>(null);
  const caps = p.driver.capabilities;
  const problem = next === '' && repeat === '' ? null : adminPasswordProblem(next, repeat);

  const open = async () => {
    const pw = await p.act(async (_s, c) => c.password ?? '');
    if (pw !== null) setFactory(isFactoryDefaultPassword(pw));
  };

  const changePassword = async () => {
    const done = await p.act(async (s, c) => {
      await p.driver.setAdminPassword!(s, c.password ?? '', next);
      return true;
    });
    if (!done) return;
    // The cloud copy may fail to go up (it is retried with the next save); what matters here
    // is that this device now holds the new password.
    await saveRouterCredential(p.device.id, { username: 'root', password: next }, routersEnvironment().cloudOptions()).catch(() => false);
    const saved = readLocalRouterCredential(p.device.id).password === next;
    setNext('');
    setRepeat('');
    setFactory(false);
    if (saved) p.say(true, 'Password changed on the router and saved.');
    else {
      p.say(
        false,
        'The router accepted the new password, but the app could not save it. Write it down now — you will be asked for it the next time this panel opens.',
      );
    }
  };

  const install = async () => {
    if (!check) return;
    const r = await p.act(async (s) => {
      await p.driver.upgradeFirmware!(s, check.keepsConfig);
      return p.driver.firmwareProgress ? p.driver.firmwareProgress(s).catch(() => null) : null;
    });
    if (r === null && !p.driver.firmwareProgress) return;
    if (r) setProgress(firmwareProgressText(r));
    p.say(true, 'Update started. The router downloads, installs and reboots on its own — leave it powered.');
  };

  const runPing = async () => {
    const target = internetTestTarget();
    const out = await p.act((s) => p.driver.ping!(s, target));
    if (out !== null) setPing(pingText(target, parsePing(out)));
  };

  const card = firmwareCardText(check);
  return (
    <Section icon="🛠️" title="Router upkeep" summary={check?.available ? `update ${check.available}` : null} onFirstOpen={() => void open()}>
      {factory && (
        <p className="router-error">
          🛑 This router is still using its factory admin password. On a marina or campground network that is the first thing anyone tries —
          change it below.
        </p>
      )}
      {caps.adminPassword && p.may && typeof p.driver.setAdminPassword === 'function' && (
        <div className="router-form">
          <p>🔑 Change the router's admin password</p>
          <p className="form-hint">This is the password for the router itself, not your Wi-Fi. The app updates its own saved copy at the same time.</p>
          <input aria-label="New password" type="password" placeholder="New password" value={next} onChange={(e) => setNext(e.target.value)} />
          <input aria-label="Repeat it" type="password" placeholder="Repeat it" value={repeat} onChange={(e) => setRepeat(e.target.value)} />
          {problem && <p className="router-error">{problem}</p>}
          <Confirm
            label="Change…"
            question="⚠️ Write this password down somewhere first. If the app loses it, the only way back into the router is its physical reset button — which erases everything on it."
            yes="Yes, change it"
            disabled={p.busy || next === '' || problem !== null}
            onYes={() => void changePassword()}
          />
        </div>
      )}
      {caps.firmwareUpdate && p.may && typeof p.driver.checkFirmware === 'function' && (
        <div className="router-form">
          <p>
            🧩 <strong>{card.title}</strong>
          </p>
          {card.detail.map((line) => (
            <p key={line} className="form-hint">
              {line}
            </p>
          ))}
          <button
            type="button"
            className="btn-secondary"
            disabled={p.busy}
            onClick={() =>
              void p.act((s) => p.driver.checkFirmware!(s)).then((r) => {
                if (r) setCheck(r);
              })
            }
          >
            Check
          </button>
          {check?.available && typeof p.driver.upgradeFirmware === 'function' && (
            <Confirm
              label={`Install ${check.available}…`}
              question={firmwareInstallQuestion(check).map((t) => (
                <p key={t}>{t}</p>
              ))}
              yes="Yes, install it"
              disabled={p.busy}
              onYes={() => void install()}
            />
          )}
          {progress && <p>{progress}</p>}
        </div>
      )}
      {caps.ping && typeof p.driver.ping === 'function' && (
        <div className="router-form">
          <p>🛰️ Test the router's internet</p>
          <p className="form-hint">Runs from the router, so it tells you whether the vessel is offline or just this device is.</p>
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void runPing()}>
            Run test
          </button>
          {ping && <p className={ping.ok ? 'router-ok' : 'router-warning'}>{ping.text}</p>}
        </div>
      )}
    </Section>
  );
}

// ---- 11. Quaybright OS --------------------------------------------------------------------------

export function QbOsSection() {
  const p = usePanel();
  return (
    <Section icon="⚓" title="Quaybright OS">
      <OsInstallCard
        device={p.device}
        maySetRouter={p.may}
        onFlashed={(verdict) => {
          const patch = routerVendorPatch(p.device, verdict);
          if (patch) p.patchRecord(patch);
          announceSettingsUpdated();
          const firmware = typeof patch?.netFirmware === 'string' ? patch.netFirmware : '';
          p.say(true, `This router now runs ${firmware || 'Quaybright OS'}.`);
        }}
      />
    </Section>
  );
}

// ---- 12. Reboot -------------------------------------------------------------------------------

export function RebootButtons() {
  const p = usePanel();
  return (
    <div className="router-actions">
      {typeof p.driver.rebootModem === 'function' && (
        <Confirm
          label="♻️ Restart modem"
          question="⚠️ Restarting the modem drops cellular for ~30 seconds (Wi-Fi and LAN stay up)."
          yes="Yes, restart modem"
          disabled={p.busy || !p.may}
          onYes={() =>
            void p.act((s) => p.driver.rebootModem!(s)).then((r) => {
              if (r !== null) p.say(true, 'Modem restarting — cellular drops for ~30 seconds.');
            })
          }
        />
      )}
      {p.driver.capabilities.reboot && typeof p.driver.reboot === 'function' && (
        <Confirm
          label="🔁 Reboot router"
          question="⚠️ Rebooting the router takes the whole vessel network down for a minute or two."
          yes="Yes, reboot"
          disabled={p.busy || !p.may}
          onYes={() =>
            void p.act((s) => p.driver.reboot!(s)).then((r) => {
              if (r !== null) p.say(true, 'Rebooting — the router will be back in a minute or two.');
            })
          }
        />
      )}
    </div>
  );
}
