// The router panel's internet source: the Wi-Fi uplink it uses instead of cellular, the
// networks it can see and has saved, and the band it keeps for the uplink.

import { useState } from 'react';

import type { UplinkPolicy, UplinkScanEntry, UplinkState } from '../drivers/types';
import { bandLabel, sortScanResults, wifiSignalWord } from './panelLogic';
import { Section, sleep, usePanel } from './panelFrame';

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
