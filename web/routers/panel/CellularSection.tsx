// The router panel's cellular section: the APN and SIM settings, the modem's data counter,
// the data plan and where the cycle's data went.

import { useState } from 'react';

import { cloudWrite } from '../../core/cloud/cloudClient';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import type { ApnSettings } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import {
  APN_PRESETS,
  apnReadBackText,
  dataCycleDay,
  dataLimitMb,
  megabytesSinceReset,
  parseWanUsage,
  usageSize,
  usageSummary,
  type WanUsage,
} from './panelLogic';
import { Confirm, Section, sleep, usePanel } from './panelFrame';

export async function fetchWanUsage(vid: string, deviceId: string): Promise<WanUsage | null> {
  try {
    const answer = await cloudWrite(
      `/api/wanusage?vid=${encodeURIComponent(vid)}&device=${encodeURIComponent(deviceId)}`,
      undefined,
      'GET',
      routersEnvironment().common.cloudOptions(),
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
