// The "Health Check" of one device panel: a scan lists the device's findings with their
// one-tap fixes; a fix runs, waits for the device and scans again. A LinkTap valve also
// keeps the vessel's local gateway address here, with a scan of the network for it.

import { useEffect, useRef, useState } from 'react';

import { messageOf } from '../../../core/base/guards';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import {
  HEALTH_ICONS,
  fixFailedText,
  healthSummary,
  runHealthFix,
  scanDeviceHealth,
  type HealthFinding,
  type HealthFixAction,
} from '../deviceHealth';
import { gatewayValves } from '../../valves/linktapSetup';
import type { RouterTools } from '../deviceHealth';
import { devicesEnvironment } from '../../devicesEnvironment';

export const HEALTH_TEXTS = Object.freeze({
  title: 'Health Check',
  intro: 'Checks connectivity, password, sensors, and cloud-alert wiring.',
  scan: '🩺 Scan for issues',
  scanning: 'Scanning…',
  fixing: 'Fixing…',
  gatewayLabel: 'Local Gateway IP',
  gatewayPlaceholder: 'e.g. 192.168.1.100',
  gatewayScan: '📡 Scan',
  gatewayNone: 'No LinkTap gateway found on this network — enter its IP manually.',
  gatewayNote:
    'Enables the on-LAN fast path. Without it this valve runs cloud-only, and live data refreshes just on valve events — so it can look stale even on the boat\'s own network.',
});

export interface DeviceHealthCheckProps {
  device: DeviceRecord;
  /** Where the device answers on the LAN ("" when unknown). */
  host: string;
  /** A router's probe and GPS switch-on (routers only). */
  router?: RouterTools;
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function DeviceHealthCheck({ device, host, router }: DeviceHealthCheckProps) {
  const [findings, setFindings] = useState<HealthFinding[] | null>(null);
  const [scanning, setScanning] = useState(false);
  const [fixing, setFixing] = useState<HealthFixAction | null>(null);
  const [fixLine, setFixLine] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  async function scan(): Promise<void> {
    const env = devicesEnvironment().settings;
    setScanning(true);
    try {
      const signedIn = env.signedIn();
      const vid = env.vid();
      let secret = '';
      if (signedIn && vid && device.type === 'shelly_sensor') {
        try {
          secret = await env.webhookSecret(vid);
        } catch {
          secret = '';
        }
      }
      const h = host.trim();
      const found = await scanDeviceHealth(device, h, {
        rpc: h ? env.rpcAt(h) : undefined,
        ctx: { webhookBase: env.apiBase, webhookSecret: secret, signedIn, localDeviceHttp: env.localDeviceHttp(), ios: env.ios() },
        linktap: { gatewayId: env.readKey('lt_gateway_id') ?? '', gatewayIp: env.readKey('lt_gateway_ip') ?? '' },
        netProbe: router ? (record) => router.routerHealth(record) : null,
        linktapProbe: (address, payload) => env.gatewayPost(`http://${address}/api.shtml`, payload),
      });
      const moved = found.find((f) => f.newAddress)?.newAddress;
      if (moved) env.updateDevice(device.id, { localIp: moved });
      if (live.current) setFindings(found);
    } catch (e) {
      if (live.current) setFindings([{ severity: 'error', title: 'Scan failed', detail: messageOf(e) }]);
    } finally {
      if (live.current) setScanning(false);
    }
  }

  async function fix(action: HealthFixAction): Promise<void> {
    const env = devicesEnvironment().settings;
    const h = host.trim();
    setFixing(action);
    setFixLine('');
    try {
      const waitMs = await runHealthFix(action, device, {
        rpc: env.rpcAt(h),
        vesselPassword: env.devicePassword,
        setPassword: (realm, password) => env.setShellyPassword(h, realm, password),
        vid: env.vid,
        apiBase: env.apiBase,
        webhookSecret: env.webhookSecret,
        resolveTarget: env.resolveTarget,
        updateDevice: env.updateDevice,
        enableRouterGps: router ? (record) => router.enableRouterGps(record) : null,
        progress: (t) => live.current && setFixLine(t),
      });
      await sleep(waitMs);
      if (!live.current) return;
      setFixing(null);
      await scan();
    } catch (e) {
      if (!live.current) return;
      setFixLine(fixFailedText(e));
      setFixing(null);
    }
  }

  return (
    <div className="health-check">
      <h4>{HEALTH_TEXTS.title}</h4>
      <p className="note">{findings ? healthSummary(findings) : HEALTH_TEXTS.intro}</p>
      <button type="button" className="btn-secondary" disabled={scanning || fixing !== null} onClick={() => void scan()}>
        {scanning ? HEALTH_TEXTS.scanning : HEALTH_TEXTS.scan}
      </button>
      {findings && (
        <ul className="health-findings">
          {findings.map((f, i) => (
            <li key={`${f.title}-${i}`} className={`health-finding ${f.severity}`}>
              <span>
                {HEALTH_ICONS[f.severity]} <strong>{f.title}</strong> — {f.detail}
              </span>
              {f.severity !== 'ok' && f.fix && (
                <button type="button" className="tile-btn" disabled={scanning || fixing !== null} onClick={() => void fix(f.fix!.action)}>
                  {fixing === f.fix.action ? HEALTH_TEXTS.fixing : `🔧 ${f.fix.label}`}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {fixLine && <p className="note">{fixLine}</p>}
      {device.type === 'linktap_valve' && devicesEnvironment().settings.localDeviceHttp() && <GatewayAddress onChanged={() => void scan()} />}
    </div>
  );
}

function GatewayAddress({ onChanged }: { onChanged(): void }) {
  const env = devicesEnvironment().settings;
  const [stored, setStored] = useState(() => env.readKey('lt_gateway_ip') ?? '');
  const [typed, setTyped] = useState(stored);
  const [line, setLine] = useState('');
  const [choices, setChoices] = useState<string[]>([]);
  const [scanning, setScanning] = useState(false);

  async function store(address: string): Promise<void> {
    const e = devicesEnvironment().settings;
    const a = address.trim();
    if (a === stored) return;
    e.writeSetting('lt_gateway_ip', a);
    setStored(a);
    setTyped(a);
    if (a && !(e.readKey('lt_gateway_id') ?? '').trim()) {
      // A gateway chosen here names its id too, so the local path can address it.
      const g = await gatewayValves(a, e.gatewayPost);
      if (g) e.writeSetting('lt_gateway_id', g.gatewayId);
    }
    onChanged();
  }

  async function scanNetwork(): Promise<void> {
    setScanning(true);
    setLine('');
    setChoices([]);
    try {
      const found = await devicesEnvironment().settings.discoverGateways();
      const list = Array.isArray(found) ? found.filter((a): a is string => typeof a === 'string') : [];
      if (list.length === 0) setLine(HEALTH_TEXTS.gatewayNone);
      else if (list.length === 1) {
        setLine(`Gateway found at ${list[0]}.`);
        await store(list[0]);
      } else {
        setLine(`${list.length} gateways found — pick one.`);
        setChoices(list);
      }
    } catch (e) {
      setLine(`Scan error: ${messageOf(e)}`);
    } finally {
      setScanning(false);
    }
  }

  return (
    <div className="device-section">
      <label className="form-label" htmlFor="lt-gateway-ip">
        {HEALTH_TEXTS.gatewayLabel}
      </label>
      <div className="device-inline">
        <input
          id="lt-gateway-ip"
          className="form-input"
          placeholder={HEALTH_TEXTS.gatewayPlaceholder}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={() => void store(typed)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void store(typed);
          }}
        />
        {env.inDesktopShell() && (
          <button type="button" className="btn-secondary" disabled={scanning} onClick={() => void scanNetwork()}>
            {HEALTH_TEXTS.gatewayScan}
          </button>
        )}
      </div>
      {line && <p className="note">{line}</p>}
      {choices.length > 0 && (
        <div className="device-inline">
          {choices.map((a) => (
            <button
              key={a}
              type="button"
              className="tile-btn"
              onClick={() => {
                setChoices([]);
                void store(a);
              }}
            >
              {a}
            </button>
          ))}
        </div>
      )}
      <p className="form-hint">{HEALTH_TEXTS.gatewayNote}</p>
    </div>
  );
}
