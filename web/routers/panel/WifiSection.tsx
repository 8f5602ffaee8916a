// The router panel's Wi-Fi section: the network names, passwords, guest networks and
// channels of each radio.

import { useState } from 'react';

import type { WifiRadio } from '../drivers/types';
import { Confirm, Section, sleep, usePanel } from './panelFrame';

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
