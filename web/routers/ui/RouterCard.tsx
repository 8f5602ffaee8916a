// One router's card for the Systems view: its name and badge, the headline of its status
// (a live read or the cloud's last report), a line of facts, where the status came from,
// the outage history and the advice. "Check now" reads it live where that is possible.

import { useCallback, useEffect, useRef, useState } from 'react';

import { getOfflineThresholdMs } from '../../core/alarm/index';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { loadRouterCredential } from '../credentials';
import { getRouterDriver } from '../drivers/index';
import { routersEnvironment } from '../routersEnvironment';
import { SEVERITY_ICONS } from '../status/advice';
import { useNetDeviceState } from '../status/hooks';
import { checkRouter, type RouterCheckResult } from '../status/routerCheck';
import { agentVersionLabel, gpsHealthText, routerBadge, routerStatusView, uplinkLabel, signalGrade } from '../status/routerStatus';
import { RouterOutageHistory } from './RouterOutageHistory';

const STALE_NOTE = ' — it has not reported recently; it may be offline or powered down.';

export function RouterCard({ device }: { device: DeviceRecord }) {
  const env = routersEnvironment().common;
  const lan = env.canDialLan();
  const hubManaged = device.netManagedBy === 'hub';
  const cloudSample = useNetDeviceState(device.id);
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<RouterCheckResult | null>(null);
  const mounted = useRef(true);
  const cloudRef = useRef(cloudSample);
  cloudRef.current = cloudSample;

  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const check = useCallback(async () => {
    setChecking(true);
    try {
      const env = routersEnvironment().common;
      const r = await checkRouter(device, {
        canDialLan: env.canDialLan(),
        cloudSample: cloudRef.current,
        loadCredential: (id) => loadRouterCredential(id, env.cloudOptions()),
        hubContext: env.hubContext(),
        now: () => env.clock.now(),
      });
      if (mounted.current) setResult(r);
    } finally {
      if (mounted.current) setChecking(false);
    }
    // The record's fields are read afresh on each check; id and enrolment decide the first one.
  }, [device]);

  useEffect(() => {
    if (lan && device.netAgentEnrolled !== true) void check();
  }, [device.id, device.netAgentEnrolled]);

  const now = env.clock.now();
  const threshold = getOfflineThresholdMs('device');
  const view = routerStatusView(cloudSample, now, hubManaged ? 'hub' : 'router', result?.live ?? null, threshold);
  const driver = getRouterDriver(device.netVendor);
  const name = typeof device.name === 'string' && device.name !== '' ? device.name : 'Router';
  const badge = routerBadge(device);
  const model = (typeof device.netModel === 'string' && device.netModel) || driver?.meta.label || String(device.netVendor ?? '');
  const reporting = device.netAgentEnrolled === true && !!cloudSample && !view.provenance?.stale;

  const facts: string[] = [];
  if (view.wan) facts.push(`Uplink: ${uplinkLabel(view.wan.wan)}${view.wan.up ? '' : ' (down)'}`);
  if (view.modem?.rsrp !== undefined) facts.push(`Signal: ${signalGrade(view.modem.rsrp).label} (${view.modem.rsrp} dBm)`);
  const sample = result?.live?.sample ?? cloudSample;
  if (view.dish && sample) {
    if (sample.obstructionPct !== undefined) facts.push(`Obstruction: ${sample.obstructionPct}%`);
    if (sample.latencyMs !== undefined) facts.push(`Latency: ${Math.round(sample.latencyMs)} ms`);
    if (sample.uptimeS !== undefined) facts.push(`Up for: ${Math.floor(sample.uptimeS / 3600)} h`);
    if (sample.alerts?.length) facts.push(`Dish alerts: ${sample.alerts.join(', ')}`);
  }
  if (cloudSample?.dataMb !== undefined) facts.push(`Data used: ${cloudSample.dataMb} MB`);
  if (device.netGpsKind === 'nmea') facts.push('GPS: USB receiver');
  else if (result?.gpsHealth) facts.push(`GPS: ${gpsHealthText(result.gpsHealth).title}`);
  else if (cloudSample?.sats !== undefined) facts.push(`GPS satellites: ${cloudSample.sats}`);
  if (cloudSample?.agentVersion) facts.push(`Agent: ${agentVersionLabel(cloudSample.agentVersion)}`);

  const nothing = !cloudSample && !result?.live;
  let headline: string;
  if (view.headline) headline = `${view.headline.icon} ${view.headline.title}${view.headline.detail ? ` — ${view.headline.detail}` : ''}`;
  else if (nothing && !checking && !result) {
    headline = lan
      ? 'No status yet — use Check now while you are on the vessel’s network, or turn on cloud reporting so it reports by itself.'
      : 'No status yet. Turn on cloud reporting in this router’s settings (desktop app) so it reports even when nobody is aboard.';
  } else headline = 'Waiting for the first reading…';

  return (
    <div className="glass-card router-card">
      <div className="router-card-head">
        <strong>
          📶 {name}
          {badge && <span className="router-badge">{badge}</span>}
        </strong>
        <span className="form-hint">
          {model}
          {typeof device.netFirmware === 'string' && device.netFirmware ? ` · firmware ${device.netFirmware}` : ''}
        </span>
        {reporting && <span className="status-chip">☁️ reporting</span>}
        {(lan || hubManaged) && (
          <button type="button" className="btn-secondary" disabled={checking} onClick={() => void check()}>
            {checking ? 'Checking…' : '🔄 Check now'}
          </button>
        )}
      </div>
      <p className="router-headline">{headline}</p>
      {facts.length > 0 && <p className="router-facts">{facts.join(' · ')}</p>}
      {view.provenance && (
        <p className="form-hint">
          {view.provenance.text}
          {view.provenance.stale ? STALE_NOTE : ''}
        </p>
      )}
      {result?.error && <p className="router-error">{result.error}</p>}
      <RouterOutageHistory device={device} />
      {result && result.findings.length > 0 && (
        <ul className="router-advice">
          {result.findings.map((f) => (
            <li key={f.title}>
              {SEVERITY_ICONS[f.severity]} {f.title} — {f.detail}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
