// The router panel's network section: the LAN address and DHCP pool, the fixed addresses
// and the port forwards.

import { useState } from 'react';

import { getDevices } from '../../core/store/VehicleManager';
import type { LanSettings, PortForward, Reservation } from '../drivers/types';
import { isValidMac, validatePortForward } from '../rules';
import { devicesLeftByLanMove } from './panelLogic';
import { Confirm, Section, usePanel } from './panelFrame';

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
