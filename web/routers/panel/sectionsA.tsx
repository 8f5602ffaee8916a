// The router panel's first sections: internet source, connected devices, cellular, remote
// actions and configuration backup.

import { useState } from 'react';

import { cloudWrite } from '../../core/cloud/cloudClient';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { formatTimeAgo } from '../../core/store/vesselTime';
import { ROUTER_COMMANDS, routerCommandResultText, sendRouterCommand } from '../../hub/index';
import type { ApnSettings, RouterClient, UplinkPolicy, UplinkScanEntry, UplinkState } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import { readSnapshot, snapshotSummary } from '../snapshots';
import {
  APN_PRESETS,
  apnReadBackText,
  bandLabel,
  clientLinkLabel,
  dataByDevice,
  dataCycleDay,
  dataLimitMb,
  formatBytes,
  megabytesSinceReset,
  parseWanUsage,
  sortScanResults,
  usageRowText,
  usageSize,
  usageSummary,
  wifiSignalWord,
  type WanUsage,
} from './panelLogic';
import { Confirm, Section, usePanel } from './panelFrame';

const sleep = (ms: number) => new Promise<void>((resolve) => routersEnvironment().clock.setTimeout(resolve, ms));

// ---- 1. Internet source ------------------------------------------------------------------------

const ADVICE_24 =
  'Your sensors can only use 2.4 GHz. Keeping the internet connection on 5 GHz leaves that band to them, instead of making them share it with all your internet traffic.';

function uplinkHeadline(u: UplinkState): [string, string] {
  const name = u.ssid;
  switch (u.state) {
    case 'connecting':
      return ['🔄 Connecting…', `Joining ${name || 'the network'}.`];
    case 'failed':
      return [
        '⚠️ Wi‑Fi connection failed',
        `The router could not join ${name || 'that network'}. The password may be wrong, or the network may need a browser sign-in page the router can’t complete.`,
      ];
    case 'connected': {
      const parts = [bandLabel(u.band)];
      if (typeof u.signal === 'number') parts.push(`${wifiSignalWord(u.signal).toLowerCase()} signal (${u.signal} dBm)`);
      if (u.ip) parts.push(u.ip);
      return [`✅ Internet over ${name || 'Wi‑Fi'}`, `${parts.join(' • ')}. Cellular data is not being used while this holds.`];
    }
    default:
      return [
        '📶 Not using Wi‑Fi for internet',
        'The router is on cellular or a wired connection. Connect it to a marina or campground network to stop using your data plan.',
      ];
  }
}

export function InternetSourceSection() {
  const p = usePanel();
  const [uplink, setUplink] = useState<UplinkState | null>(null);
  const [saved, setSaved] = useState<{ ssid: string }[]>([]);
  const [policy, setPolicy] = useState<UplinkPolicy | null>(null);
  const [scan, setScan] = useState<UplinkScanEntry[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [joining, setJoining] = useState<UplinkScanEntry | null>(null);
  const [key, setKey] = useState('');
  const [remember, setRemember] = useState(true);

  const load = async () => {
    const r = await p.act(async (s) => ({
      uplink: await p.driver.readUplink!(s),
      saved: p.driver.readSavedUplinks ? await p.driver.readSavedUplinks(s) : [],
      policy: p.driver.readUplinkPolicy ? await p.driver.readUplinkPolicy(s) : null,
    }));
    if (!r) return;
    setUplink(r.uplink);
    setSaved(r.saved);
    setPolicy(r.policy);
    if (r.policy) p.capture({ uplinkPolicy: r.policy });
  };

  const doScan = async () => {
    setScanning(true);
    const r = await p.act((s) => p.driver.scanUplinks!(s));
    setScanning(false);
    if (r) setScan(sortScanResults(r));
  };

  const writePolicy = async (next: UplinkPolicy) => {
    const ok = await p.act(async (s) => {
      await p.driver.writeUplinkPolicy!(s, { lockBand: next.lockBand || undefined, auto: next.auto });
      return p.driver.readUplinkPolicy!(s);
    });
    if (ok) {
      setPolicy(ok);
      p.say(true, 'Updated.');
    }
  };

  const join = async (e: UplinkScanEntry) => {
    const needsKey = e.secured && !e.saved;
    const sent = await p.act(async (s) => {
      await p.driver.joinUplink!(s, {
        ssid: e.ssid,
        remember,
        ...(needsKey ? { key } : {}),
        ...(e.bssid ? { bssid: e.bssid } : {}),
      });
      return true;
    });
    if (!sent) return;
    setJoining(null);
    setKey('');
    await sleep(4000);
    const after = await p.act((s) => p.driver.readUplink!(s)).catch(() => null);
    if (!after) {
      p.say(true, 'Sent. The router changed radios, so this app may have lost its connection — reload in a moment to check.');
      return;
    }
    setUplink(after);
    if (after.state === 'connected') p.say(true, `Connected to ${e.ssid} — the router is using it for internet instead of cellular.`);
    else if (after.state === 'connecting') p.say(true, 'Still connecting — reload in a moment.');
    else p.say(false, `The router could not join ${e.ssid}. Check the password, or whether that network needs a sign-in page.`);
  };

  const headline = uplink ? uplinkHeadline(uplink) : null;
  const none5 = scan !== null && scan.length > 0 && !scan.some((e) => e.band === '5g');
  return (
    <Section icon="🛜" title="Internet source" summary={uplink?.state === 'connected' ? uplink.ssid : null} onFirstOpen={() => void load()}>
      {headline && (
        <p>
          <strong>{headline[0]}</strong> {headline[1]}
        </p>
      )}
      <div className="router-actions">
        <button type="button" className="btn-secondary" disabled={p.busy || !p.may} onClick={() => void doScan()}>
          {scanning ? 'Scanning…' : '🔍 Scan for networks'}
        </button>
        {uplink?.state === 'connected' && (
          <button
            type="button"
            className="btn-secondary"
            disabled={p.busy || !p.may}
            onClick={() =>
              void p.act((s) => p.driver.disconnectUplink!(s)).then((r) => {
                if (r !== null) p.say(true, 'Disconnected — the router is back on cellular or its wired connection.');
              })
            }
          >
            Disconnect
          </button>
        )}
        <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
          Reload
        </button>
      </div>
      {policy && (
        <>
          <label>
            <input
              type="checkbox"
              checked={policy.lockBand === '5g'}
              disabled={p.busy || !p.may}
              onChange={(e) => void writePolicy({ ...policy, lockBand: e.target.checked ? '5g' : '' })}
            />
            Use 5 GHz for the internet connection (recommended)
          </label>
          <p className="form-hint">{ADVICE_24}</p>
          <label>
            <input
              type="checkbox"
              checked={policy.auto}
              disabled={p.busy || !p.may}
              onChange={(e) => void writePolicy({ ...policy, auto: e.target.checked })}
            />
            Reconnect to other saved networks automatically
          </label>
        </>
      )}
      {scan !== null && scan.length === 0 && (
        <p className="form-hint">No networks found. Marina Wi-Fi is often weak at the slip — scan again, or check the router's antennas.</p>
      )}
      {none5 && <p className="router-warning">⚠️ Nothing here is on 5 GHz. {ADVICE_24}</p>}
      {scan && scan.length > 0 && (
        <ul className="router-list">
          {scan.map((e) => (
            <li key={`${e.band}-${e.ssid}`}>
              {e.secured ? '🔒' : '🔓'} {e.ssid} · {bandLabel(e.band)}
              {typeof e.signal === 'number' ? ` · ${wifiSignalWord(e.signal)} ${e.signal} dBm` : ''}
              {e.saved ? ' · saved' : ''}
              {uplink?.state === 'connected' && uplink.ssid === e.ssid ? (
                ' · connected'
              ) : (
                <button type="button" className="btn-secondary" disabled={p.busy || !p.may} onClick={() => setJoining(e)}>
                  Connect…
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {joining && (
        <div className="router-confirm">
          {joining.band === '2g' && (
            <p className="router-warning">
              This network is 2.4 GHz, the only band your sensors can use. Connecting to it puts the router on the marina’s channel and
              makes your sensors share airtime with all internet traffic — the bilge flood sensor is the one most likely to suffer.
              Prefer a 5 GHz network if there is one.
            </p>
          )}
          {joining.band === '' && <p className="form-hint">The router did not report which band this network uses.</p>}
          {!joining.secured && (
            <p className="router-warning">
              This is an open network. Anything not already encrypted is visible to others on it, and many open marina networks need a
              sign-in page the router cannot complete on its own.
            </p>
          )}
          {joining.band === '5g' && (
            <p className="form-hint">
              If your phone is on the router’s 5 GHz network, it may drop for a moment while the uplink connects. Rejoin on the 2.4 GHz
              network if it does.
            </p>
          )}
          {joining.secured && !joining.saved ? (
            <label>
              Wi-Fi password
              <input type="password" value={key} placeholder={`Password for ${joining.ssid}`} onChange={(e) => setKey(e.target.value)} />
            </label>
          ) : joining.saved ? (
            <p className="form-hint">The router already has this network's password saved.</p>
          ) : null}
          <label>
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
            Remember this network so it reconnects next time you're here
          </label>
          <button
            type="button"
            className="btn-primary"
            disabled={p.busy || (joining.secured && !joining.saved && key.length < 8)}
            onClick={() => void join(joining)}
          >
            {`Connect to ${joining.ssid}`}
          </button>
          <button type="button" className="btn-secondary" onClick={() => setJoining(null)}>
            Cancel
          </button>
        </div>
      )}
      {saved.length > 0 && (
        <>
          <p className="form-hint">Saved networks — the router rejoins these on its own.</p>
          <ul className="router-list">
            {saved.map((n) => (
              <li key={n.ssid}>
                {n.ssid}{' '}
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={p.busy || !p.may}
                  onClick={() =>
                    void p.act((s) => p.driver.forgetUplink!(s, n.ssid)).then((r) => {
                      if (r === null) return;
                      setSaved(saved.filter((x) => x.ssid !== n.ssid));
                      p.say(true, `Forgot ${n.ssid}.`);
                    })
                  }
                >
                  Forget
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </Section>
  );
}

// ---- 2. Connected devices ---------------------------------------------------------------------

const addressOfRecord = (d: Record<string, unknown>): string => {
  const v = d.type === 'network_device' ? d.netHost : d.localIp;
  return typeof v === 'string' ? v.trim() : '';
};

export function ConnectedDevicesSection() {
  const p = usePanel();
  const [clients, setClients] = useState<RouterClient[] | null>(null);
  const [blocking, setBlocking] = useState<string | null>(null);

  const load = async () => {
    const r = await p.act((s) => p.driver.readClients!(s));
    if (r) setClients(r);
  };

  const devices = getDevices();
  const byIp = new Map<string, (typeof devices)[number]>();
  for (const d of devices) {
    const ip = addressOfRecord(d);
    if (ip && !byIp.has(ip)) byIp.set(ip, d);
  }
  const rows = (clients ?? []).map((c) => ({ c, record: c.ip ? byIp.get(c.ip.trim()) : undefined }));
  const nameOf = (r: (typeof rows)[number]) => r.record?.name || r.c.name || r.c.ip || r.c.mac;
  rows.sort(
    (a, b) =>
      Number(!!b.record) - Number(!!a.record) || Number(b.c.online) - Number(a.c.online) || nameOf(a).localeCompare(nameOf(b)),
  );
  const online = rows.filter((r) => r.c.online);
  const onlineIps = new Set(online.map((r) => (r.c.ip ?? '').trim()));
  const missing = devices.filter(
    (d) =>
      d.enabled !== false &&
      d.id !== p.device.id &&
      d.type !== 'network_device' &&
      d.batteryPowered !== true &&
      addressOfRecord(d) !== '' &&
      !onlineIps.has(addressOfRecord(d)),
  );
  const usage = dataByDevice(
    rows.map((r) => ({ ...r.c, label: nameOf(r), known: !!r.record })),
    routersEnvironment().clock.now(),
  );
  const canBlock = typeof p.driver.blockClient === 'function' && p.may;

  const block = async (c: RouterClient, blocked: boolean) => {
    const r = await p.act((s) => p.driver.blockClient!(s, c.mac, blocked));
    setBlocking(null);
    if (r === null) return;
    p.say(true, blocked ? 'Blocked from the internet.' : 'Unblocked.');
    await load();
  };

  return (
    <Section icon="💻" title="Connected devices" summary={clients ? `${online.length} connected` : null} onFirstOpen={() => void load()}>
      {clients && clients.length === 0 && <p className="form-hint">The router reports nothing attached — unusual, since the app is talking to it.</p>}
      {clients && clients.length > 0 && (
        <>
          <p>
            {online.length} connected{rows.length > online.length ? `, ${rows.length - online.length} seen recently` : ''}
          </p>
          {missing.length > 0 && (
            <p className="router-warning">
              {`⚠️ Not on the network right now: ${missing.map((d) => `${d.name} (${addressOfRecord(d)})`).join(', ')}. Powered off, out of Wi-Fi range, or moved to a different address.`}
            </p>
          )}
          {usage.rows.length > 0 && (
            <div>
              <p>📈 Data used by device</p>
              <p className="form-hint">
                Since each device last connected — not since your billing cycle. The router also keeps an all-time figure, which is much
                larger and not a guide to recent use.
              </p>
              <ul className="router-list">
                {usage.rows.map((r) => (
                  <li key={r.mac}>{usageRowText(r)}</li>
                ))}
              </ul>
              {usage.dominant && <p className="form-hint">{usage.dominant}</p>}
            </div>
          )}
          <ul className="router-list">
            {rows.map(({ c, record }) => (
              <li key={c.mac}>
                {record ? '⭐ ' : ''}
                {nameOf({ c, record })} · {c.ip ?? '—'} · {clientLinkLabel(c.link)}
                {!c.online ? ' · offline' : ''}
                {c.blocked ? ' · blocked' : ''}
                {c.online && canBlock && (
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={p.busy}
                    onClick={() => (c.blocked ? void block(c, false) : setBlocking(c.mac))}
                  >
                    {c.blocked ? 'Unblock' : 'Block'}
                  </button>
                )}
                <span className="form-hint">
                  {' '}
                  {[c.name, c.mac].filter(Boolean).join(' · ')}
                  {c.txTotal !== undefined || c.rxTotal !== undefined ? ` · ${formatBytes((c.txTotal ?? 0) + (c.rxTotal ?? 0))} total` : ''}
                </span>
                {blocking === c.mac && (
                  <div className="router-confirm">
                    <p>
                      {`🛑 Block ${nameOf({ c, record })} from the internet? `}
                      {record
                        ? `${nameOf({ c, record })} is one of your own devices. Blocking it stops it reaching the internet, so its alerts will not get through until you unblock it.`
                        : 'If this turns out to be your own phone or laptop, it will lose internet on this network until you unblock it here.'}
                    </p>
                    <button type="button" className="btn-primary" disabled={p.busy} onClick={() => void block(c, true)}>
                      Yes, block it
                    </button>
                    <button type="button" className="btn-secondary" onClick={() => setBlocking(null)}>
                      Cancel
                    </button>
                  </div>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
    </Section>
  );
}

// ---- 3. Cellular ----------------------------------------------------------------------------

export async function fetchWanUsage(vid: string, deviceId: string): Promise<WanUsage | null> {
  try {
    const answer = await cloudWrite(
      `/api/wanusage?vid=${encodeURIComponent(vid)}&device=${encodeURIComponent(deviceId)}`,
      undefined,
      'GET',
      routersEnvironment().cloudOptions(),
    );
    return parseWanUsage(answer);
  } catch {
    return null;
  }
}

export function CellularSection({ carrierSummary }: { carrierSummary: string | null }) {
  const p = usePanel();
  const [apn, setApn] = useState<ApnSettings | null>(null);
  const [usage, setUsage] = useState<WanUsage | null>(null);
  const [modemMb, setModemMb] = useState<number | null>(null);
  const [limitGb, setLimitGb] = useState(
    typeof p.device.netDataLimitMb === 'number' ? String(Math.round((p.device.netDataLimitMb / 1024) * 100) / 100) : '',
  );
  const [cycleDay, setCycleDay] = useState(typeof p.device.netDataCycleDay === 'number' ? String(p.device.netDataCycleDay) : '');

  const loadUsage = async () => setUsage(await fetchWanUsage(getActiveVehicleId(), p.device.id));
  const load = async () => {
    const r = await p.act(async (s) => ({
      apn: p.driver.readApn ? await p.driver.readApn(s) : null,
      modem: p.driver.readModem ? await p.driver.readModem(s).catch(() => null) : null,
    }));
    if (r?.apn) {
      setApn(r.apn);
      p.capture({ apn: r.apn });
      p.say(true, 'APN loaded from the router.');
    }
    if (r?.modem) setModemMb(megabytesSinceReset(r.modem.txBytes, r.modem.rxBytes));
    await loadUsage();
  };

  const apply = async () => {
    if (!apn) return;
    const wanted = (apn.apn ?? '').trim();
    const sent = await p.act(async (s) => {
      await p.driver.writeApn!(s, { ...apn, apn: wanted });
      return true;
    });
    if (!sent) return;
    await sleep(3000);
    const read = await p.act((s) => p.driver.readApn!(s));
    if (read) p.capture({ apn: read });
    p.say(true, apnReadBackText(wanted, read?.apn));
  };

  const total = usage ? usage.cellular + usage.wifi + usage.wired : 0;
  const sources = usage
    ? (
        [
          ['Cellular', usage.cellular],
          ['Wi‑Fi', usage.wifi],
          ['Wired', usage.wired],
        ] as const
      )
        .filter(([, kb]) => kb > 0)
        .sort((a, b) => b[1] - a[1])
    : [];
  const canWrite = p.may && typeof p.driver.writeApn === 'function';

  return (
    <Section icon="📡" title="Cellular" summary={carrierSummary} onFirstOpen={() => void load()}>
      <p className="form-hint">APN, SIM and modem controls.</p>
      <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
        Reload
      </button>
      {apn && (
        <div className="router-form">
          <label>
            Apply a carrier preset…
            <select
              value=""
              disabled={p.busy || !canWrite}
              onChange={(e) => {
                const preset = APN_PRESETS.find((x) => x.id === e.target.value);
                if (preset) setApn({ ...apn, apn: preset.apn, auth: preset.auth });
              }}
            >
              <option value="">—</option>
              {APN_PRESETS.map((x) => (
                <option key={x.id} value={x.id}>
                  {x.label}
                </option>
              ))}
            </select>
          </label>
          <p className="form-hint">
            “Community recipe” presets are values reported to work by other users — not carrier-supported configurations. Your SIM's
            carrier must be compatible with this modem.
          </p>
          <label>
            APN
            <input value={apn.apn ?? ''} disabled={p.busy || !canWrite} onChange={(e) => setApn({ ...apn, apn: e.target.value })} />
          </label>
          <label>
            Auth
            <select
              value={apn.auth ?? 'NONE'}
              disabled={p.busy || !canWrite}
              onChange={(e) => setApn({ ...apn, auth: e.target.value as ApnSettings['auth'] })}
            >
              {['NONE', 'PAP', 'CHAP', 'PAP/CHAP'].map((a) => (
                <option key={a} value={a}>
                  {a}
                </option>
              ))}
            </select>
          </label>
          {(apn.auth ?? 'NONE') !== 'NONE' && (
            <>
              <label>
                User
                <input value={apn.username ?? ''} disabled={p.busy || !canWrite} onChange={(e) => setApn({ ...apn, username: e.target.value })} />
              </label>
              <label>
                Password
                <input
                  type="password"
                  value={apn.password ?? ''}
                  disabled={p.busy || !canWrite}
                  onChange={(e) => setApn({ ...apn, password: e.target.value })}
                />
              </label>
            </>
          )}
          <label>
            SIM PIN
            <input
              value={apn.pinCode ?? ''}
              placeholder="only if locked"
              disabled={p.busy || !canWrite}
              onChange={(e) => setApn({ ...apn, pinCode: e.target.value })}
            />
          </label>
          <p className="form-hint">Applied with the APN.</p>
          <Confirm
            label="Apply APN…"
            question="⚠️ Applying a new APN reconnects the modem — the router's internet drops for up to a minute, including this app's cloud updates through it. Wrong values leave it offline until corrected here."
            yes={`Yes, apply “${(apn.apn ?? '').trim()}”`}
            disabled={p.busy || !canWrite}
            onYes={() => void apply()}
          />
          {typeof p.driver.autoConnectModem === 'function' && (
            <button
              type="button"
              className="btn-secondary"
              disabled={p.busy || !p.may}
              onClick={() =>
                void p.act((s) => p.driver.autoConnectModem!(s)).then((r) => {
                  if (r !== null) p.say(true, 'Modem set to detect its carrier settings automatically — it will reconnect.');
                })
              }
            >
              ✨ Auto-detect carrier
            </button>
          )}
        </div>
      )}
      {modemMb !== null && <p>{`Data since the modem last reset: ${modemMb} MB`}</p>}
      <div className="router-form">
        <label>
          Data plan
          <input
            value={limitGb}
            inputMode="decimal"
            disabled={p.busy || !p.may}
            onChange={(e) => {
              setLimitGb(e.target.value);
              p.patchRecord({ netDataLimitMb: dataLimitMb(e.target.value) });
            }}
          />
          GB per month
        </label>
        <label>
          resets on day
          <input
            value={cycleDay}
            inputMode="numeric"
            disabled={p.busy || !p.may}
            onChange={(e) => {
              setCycleDay(e.target.value);
              p.patchRecord({ netDataCycleDay: dataCycleDay(e.target.value) });
            }}
          />
        </label>
        <p className="form-hint">
          Set your SIM's monthly allowance and you'll be told at 80% and 100% — before the overage, not after. Leave blank for no plan
          tracking.
        </p>
      </div>
      <div>
        <p>
          📊 Where the data went{' '}
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void loadUsage()}>
            Reload
          </button>
        </p>
        {usage && (
          <>
            <div className="router-usage-bar">
              {sources.map(([label, kb]) => (
                <span key={label} className="router-usage-part" style={{ flexGrow: kb / total }} title={label} />
              ))}
            </div>
            <ul className="router-list">
              {sources.map(([label, kb]) => (
                <li key={label}>
                  {label} {usageSize(kb)}
                  {label === 'Cellular' ? ' · uses your plan' : ''}
                </li>
              ))}
            </ul>
            <p>{usageSummary(usage)}</p>
            <p className="form-hint">{`Billing cycle ${usage.cycle}. Counted by the router, so it includes every device on this network — not just Quaybright.`}</p>
          </>
        )}
      </div>
    </Section>
  );
}

// ---- 4. Remote actions ------------------------------------------------------------------------

const REMOTE_COMMANDS = ['report_now', 'reboot_modem', 'reboot', 'lockdown_on', 'lockdown_off'] as const;

export function RemoteActionsSection() {
  const p = usePanel();
  const send = async (id: (typeof REMOTE_COMMANDS)[number]) => {
    const command = ROUTER_COMMANDS[id];
    const result = await sendRouterCommand(p.device, id, routersEnvironment().hubContext());
    p.say(result.ok, routerCommandResultText(result, command.label));
  };
  return (
    <Section icon="🛰️" title="Remote actions" summary="Report now · restart modem · reboot · lockdown">
      <p className="form-hint">Sent to the router wherever you are: aboard it runs at once, away it runs at the router's next check-in.</p>
      {REMOTE_COMMANDS.map((id) => {
        const command = ROUTER_COMMANDS[id];
        return (
          <Confirm
            key={id}
            label={command.label}
            question={command.consequence ? `${command.consequence} It runs as soon as the router can be reached.` : 'Send this to the router?'}
            yes="Yes, send"
            disabled={p.busy || !p.may}
            onYes={() => void send(id)}
          />
        );
      })}
    </Section>
  );
}

// ---- 5. Configuration backup -----------------------------------------------------------------

export function BackupSection() {
  const p = usePanel();
  const snapshot = readSnapshot(p.device.id);
  const now = routersEnvironment().clock.now();
  const summary = snapshot ? snapshotSummary(snapshot) || 'captured' : 'None yet';
  const wifiNames = (snapshot?.wifi ?? []).flatMap((r) => r.networks.map((n) => n.ssid).filter(Boolean));
  return (
    <Section icon="💾" title="Configuration backup" summary={summary}>
      {snapshot ? (
        <>
          <p>
            {`Captured ${formatTimeAgo(snapshot.capturedAt, now)}`}
            {snapshot.model ? ` from ${snapshot.model}` : ''}
            {snapshot.firmware ? ` (firmware ${snapshot.firmware})` : ''}.
          </p>
          {snapshot.apn?.apn && <p>{`Cellular APN: ${snapshot.apn.apn}`}</p>}
          {snapshot.lan?.ip && <p>{`LAN address: ${snapshot.lan.ip}`}</p>}
          {wifiNames.length > 0 && <p>{`Wi-Fi: ${wifiNames.join(', ')} (passwords included)`}</p>}
          {snapshot.reservations && snapshot.reservations.length > 0 && <p>{`${snapshot.reservations.length} DHCP reservation(s)`}</p>}
          {snapshot.portForwards && snapshot.portForwards.length > 0 && <p>{`${snapshot.portForwards.length} port forward(s)`}</p>}
          {snapshot.gps?.provides && <p>Position source: the router's own GPS</p>}
          <p className="form-hint">
            Captured automatically as you view each section, and stored with the vessel so any signed-in device can restore it — including a
            replacement for the one you are using now. Open the sections above to capture what is still missing.
          </p>
        </>
      ) : (
        <p className="form-hint">Nothing captured yet. Open the sections above — APN, Network, Wi-Fi — and each one is recorded as it loads.</p>
      )}
    </Section>
  );
}
