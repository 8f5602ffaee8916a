// The router panel's connected devices: what is attached to the router, matched to the
// vessel's own device records, with the data each used and the internet block.

import { useState } from 'react';

import { getDevices } from '../../core/store/VehicleManager';
import type { RouterClient } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import { clientLinkLabel, dataByDevice, formatBytes, usageRowText } from './panelLogic';
import { Section, usePanel } from './panelFrame';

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
    routersEnvironment().common.clock.now(),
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
