// The settings panel of a router the vessel's hub manages (Cradlepoint, Peplink, Starlink):
// every read and change is a router action sent to the hub, or to the router agent that
// stands in for it when the vessel has no hub. The page never talks to the router itself.

import { useCallback, useEffect, useRef, useState } from 'react';

import { pollWhileVisible } from '../../core/base/pollWhileVisible';
import { getDevices, saveDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { gpsSourcesOfRouter, makeRouterGpsSource, pickHubLiteRouter, vendorNeedsCredentials } from '../../devices/index';
import { hubRouterAction, hubRouters, mintDeviceToken, type HubContext } from '../../hub/index';
import { routersEnvironment } from '../routersEnvironment';
import {
  deviceWord,
  hubGpsExplanation,
  hubGpsLine,
  hubPanelHeader,
  hubStatusLines,
  readHubApn,
  readHubRouterEntry,
  rebootWarning,
  unknownApnText,
  type ApnMode,
  type HubRouterEntry,
} from './hubPanelLogic';
import { messageOf } from '../../core/base/guards';

/** The hub calls the panel makes; tests hand in scripted ones. */
export interface HubRouterCalls {
  list(ctx: HubContext): Promise<unknown[]>;
  action(action: { action: Parameters<typeof hubRouterAction>[0]['action']; id: string; [k: string]: unknown }, ctx: HubContext): Promise<unknown>;
}

const REAL_CALLS: HubRouterCalls = { list: (ctx) => hubRouters(ctx), action: (a, ctx) => hubRouterAction(a, ctx) };

export interface HubRouterPanelProps {
  device: DeviceRecord;
  setDevices(devices: DeviceRecord[]): void;
  calls?: HubRouterCalls;
}

const POLL_MS = 15_000;
const CLEAR_MS = 4_000;

export function HubRouterPanel({ device, setDevices, calls = REAL_CALLS }: HubRouterPanelProps) {
  const env = routersEnvironment().common;
  const vendor = device.netVendor;
  const [entry, setEntry] = useState<HubRouterEntry | null>(null);
  const [listed, setListed] = useState<boolean | null>(null);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [apn, setApn] = useState<{ mode: ApnMode | null; apn: string; unknownMode: string | null } | null>(null);
  const [host, setHost] = useState(typeof device.netHost === 'string' ? device.netHost : '');
  const [port, setPort] = useState(device.netPort !== undefined ? String(device.netPort) : '');
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [confirmReboot, setConfirmReboot] = useState(false);
  const busyRef = useRef(false);
  const apnRef = useRef(apn);
  apnRef.current = apn;
  const mounted = useRef(true);
  const clearTimer = useRef<unknown>(null);

  const ctx = useCallback((): HubContext => ({ ...pickHubLiteRouter(getDevices()), ...routersEnvironment().common.hubContext() }), []);

  const say = useCallback(
    (ok: boolean, text: string) => {
      const env = routersEnvironment().common;
      if (!mounted.current) return;
      if (clearTimer.current !== null) env.clock.clearTimeout(clearTimer.current);
      clearTimer.current = null;
      setMessage({ ok, text: `${ok ? '✓' : '⚠️'} ${text}` });
      if (ok) {
        clearTimer.current = env.clock.setTimeout(() => {
          if (mounted.current) setMessage(null);
        }, CLEAR_MS);
      }
    },
    [],
  );

  const read = useCallback(async () => {
    if (busyRef.current) return;
    try {
      const list = await calls.list(ctx());
      const found = list.map((r) => readHubRouterEntry(r, vendor)).find((r) => r?.id === device.id) ?? null;
      if (!mounted.current) return;
      setListed(found !== null);
      if (found) {
        setEntry(found);
        const held = found.state.apn;
        if (held !== undefined && apnRef.current === null) setApn(readHubApn(held));
      } else {
        setMessage({ ok: false, text: '⚠️ The hub does not list this router — it may have been removed on the hub. Remove and re-add it.' });
      }
    } catch (e) {
      if (mounted.current) setMessage({ ok: false, text: `⚠️ ${messageOf(e, 'The hub is not answering.')}` });
    }
  }, [calls, ctx, device.id, vendor]);

  useEffect(() => {
    const env = routersEnvironment().common;
    mounted.current = true;
    void read();
    const stop = pollWhileVisible(() => read(), POLL_MS, {
      clock: env.clock,
      isVisible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
      onVisibilityChange: (fn) => {
        if (typeof document === 'undefined') return () => {};
        document.addEventListener('visibilitychange', fn);
        return () => document.removeEventListener('visibilitychange', fn);
      },
    });
    return () => {
      mounted.current = false;
      stop();
      if (clearTimer.current !== null) env.clock.clearTimeout(clearTimer.current);
    };
  }, [read]);

  const run = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const saveRecords = (next: DeviceRecord[]) => {
    saveDevices(next);
    setDevices(next);
  };

  const word = deviceWord(entry, vendor);
  const now = env.clock.now();
  const caps = entry?.capabilities ?? [];
  const has = (c: string) => caps.includes(c);
  const support = entry?.gpsSupported ?? 'unknown';
  const gpsOn = entry ? entry.gpsEnabled : device.netProvidesGps === true;
  const showGps = !(support === 'no' && !gpsOn);

  const refresh = () =>
    run(async () => {
      try {
        const answer = readHubRouterEntry(await calls.action({ action: 'refresh', id: device.id }, ctx()), vendor);
        if (answer) setEntry(answer);
        const error = answer ? String(answer.state.error ?? '') : '';
        if (error) say(false, `The hub could not read the router: ${error}`);
        else say(true, 'Read from the router just now.');
      } catch (e) {
        say(false, messageOf(e, 'The hub could not read the router.'));
      }
    });

  const switchGps = (on: boolean) =>
    run(async () => {
      const devices = getDevices();
      const linked = gpsSourcesOfRouter(devices, device.id);
      try {
        if (on) {
          const gpsDevId = linked[0]?.id ?? `mgt_gps_${env.randomId(9)}`;
          await calls.action({ action: 'gps', id: device.id, gpsEnabled: true, gpsDevId }, ctx());
          const hasGps = devices.some((d) => d.type === 'gps_source');
          let next = devices.map((d) => (d.id === gpsDevId ? { ...d, enabled: true } : d));
          if (!linked[0]) {
            next = [
              ...next,
              makeRouterGpsSource({
                gpsDevId,
                router: { id: device.id, name: device.name, netVendor: vendor, netHost: device.netHost, netPort: device.netPort },
                pollSec: 120,
                primary: !hasGps,
              }),
            ];
          }
          next = next.map((d) => (d.id === device.id ? { ...d, netProvidesGps: true } : d));
          saveRecords(next);
          if (entry) setEntry({ ...entry, gpsEnabled: true });
          say(true, 'GPS is on — the hub switched it on in the router and now reports its position.');
        } else {
          await calls.action({ action: 'gps', id: device.id, gpsEnabled: false }, ctx());
          const ids = new Set(linked.map((d) => d.id));
          const next = devices.filter((d) => !ids.has(d.id)).map((d) => (d.id === device.id ? { ...d, netProvidesGps: false } : d));
          saveRecords(next);
          if (entry) setEntry({ ...entry, gpsEnabled: false });
          say(true, 'GPS is off — the router’s GPS device was removed.');
        }
      } catch {
        say(false, 'The hub could not change the router’s GPS setting.');
      }
    });

  const loadApn = () =>
    run(async () => {
      try {
        setApn(readHubApn(await calls.action({ action: 'apn', id: device.id }, ctx())));
        say(true, 'APN read from the router.');
      } catch {
        say(false, 'The hub could not read the APN.');
      }
    });

  const applyApn = () =>
    run(async () => {
      if (!apn || apn.mode === null) return;
      if (apn.mode === 'manual' && apn.apn.trim() === '') {
        say(false, 'Enter the APN name.');
        return;
      }
      try {
        const body = apn.mode === 'manual' ? { mode: 'manual', apn: apn.apn.trim() } : { mode: 'auto' };
        const answer = readHubApn(await calls.action({ action: 'apn', id: device.id, ...body }, ctx()));
        say(
          true,
          apn.mode === 'manual'
            ? `Applied — the router reports APN “${answer.apn || apn.apn.trim()}”. The modem is reconnecting.`
            : 'Applied — the modem picks the carrier profile itself and is reconnecting.',
        );
      } catch {
        say(false, 'The hub could not set the APN.');
      }
    });

  const saveAddress = () =>
    run(async () => {
      const h = host.trim();
      if (h === '') {
        say(false, 'Enter the router address.');
        return;
      }
      const p = port.trim() === '' ? undefined : Number(port.trim());
      try {
        await calls.action({ action: 'add', id: device.id, host: h, ...(p !== undefined ? { port: p } : {}) }, ctx());
        const next = getDevices().map((d) => {
          if (d.id === device.id) return { ...d, netHost: h, netPort: p };
          if (d.type === 'gps_source' && d.gpsRouterId === device.id) return { ...d, gpsHost: h, gpsPort: p };
          return d;
        });
        saveRecords(next);
        say(true, 'Address saved — the hub signed in at the new address.');
      } catch {
        say(false, 'The hub could not reach the router at that address.');
      }
    });

  const saveSignin = () =>
    run(async () => {
      if (password === '') {
        say(false, 'Enter the router’s admin password.');
        return;
      }
      try {
        const user = username.trim();
        await calls.action({ action: 'password', id: device.id, ...(user ? { username: user } : {}), password }, ctx());
        setPassword('');
        say(true, 'Sign-in verified by the hub and saved there.');
      } catch {
        say(false, 'That sign-in was refused by the router.');
      }
    });

  const reboot = () =>
    run(async () => {
      setConfirmReboot(false);
      try {
        await calls.action({ action: 'reboot', id: device.id }, ctx());
        say(true, 'Reboot requested — the router will be back in a minute or two.');
      } catch {
        say(false, 'The hub could not reboot the router.');
      }
    });

  const issueKey = () =>
    run(async () => {
      const minted = await mintDeviceToken(device.id, ctx());
      if (!minted.ok) {
        say(false, minted.error || 'The server did not issue a key.');
        return;
      }
      try {
        await calls.action({ action: 'add', id: device.id, agentToken: minted.token }, ctx());
        saveRecords(getDevices().map((d) => (d.id === device.id ? { ...d, netAgentEnrolled: true } : d)));
        if (entry) setEntry({ ...entry, agentEnrolled: true });
        say(true, 'Key issued and handed to the hub — the router’s status now reaches the cloud.');
      } catch {
        say(false, 'Could not set up cloud reporting.');
      }
    });

  const enrolled = entry?.agentEnrolled === true || device.netAgentEnrolled === true;

  return (
    <div className="router-panel">
      <p className="form-hint">{hubPanelHeader(listed ? entry : null, vendor)}</p>
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => void refresh()}>
        {busy ? 'Working…' : '↻ Read now'}
      </button>
      {message && <p className={message.ok ? 'router-ok' : 'router-error'}>{message.text}</p>}
      <div className="router-status">
        {hubStatusLines(entry, device, vendor, now).map((line) => (
          <p key={line} className="router-facts">
            {line}
          </p>
        ))}
        <p className="router-facts">{hubGpsLine(entry, device, vendor, now)}</p>
      </div>
      {!enrolled && (
        <div className="router-section-body">
          <p className="form-hint">Status stays on the hub — this router has no cloud key yet.</p>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void issueKey()}>
            Issue a key
          </button>
        </div>
      )}

      {showGps && (
        <div className="router-section-body">
          <label>
            <input
              type="checkbox"
              checked={gpsOn}
              disabled={busy || (support === 'no' && !gpsOn)}
              onChange={(e) => void switchGps(e.target.checked)}
            />
            {`Use this ${word}'s GPS as a position source`}
          </label>
          {support === 'no' && (
            <p className="form-hint">{`This ${word} reports that it has no GPS. Turning this off removes its GPS device.`}</p>
          )}
          {support === 'unknown' && !gpsOn && <p className="form-hint">The router didn’t report GPS capability.</p>}
          <p className="form-hint">{hubGpsExplanation(entry, vendor)}</p>
        </div>
      )}

      {has('apn') && (
        <div className="router-section-body">
          <label>
            <input
              type="radio"
              name={`apnMode-${device.id}`}
              checked={apn?.mode === 'auto'}
              disabled={busy || apn === null}
              onChange={() => apn && setApn({ ...apn, mode: 'auto', unknownMode: null })}
            />
            Automatic — the modem picks the carrier profile
          </label>
          <label>
            <input
              type="radio"
              name={`apnMode-${device.id}`}
              checked={apn?.mode === 'manual'}
              disabled={busy || apn === null}
              onChange={() => apn && setApn({ ...apn, mode: 'manual', unknownMode: null })}
            />
            Set a name — some carriers and private plans need one
          </label>
          {apn?.mode === 'manual' && (
            <input
              aria-label="APN"
              placeholder="e.g. vzwinternet"
              value={apn.apn}
              disabled={busy}
              onChange={(e) => setApn({ ...apn, apn: e.target.value })}
            />
          )}
          {apn?.unknownMode && <p className="router-warning">{unknownApnText(apn.unknownMode)}</p>}
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => void loadApn()}>
            {apn ? 'Reload' : 'Load'}
          </button>
          <button
            type="button"
            className="btn-primary"
            disabled={busy || apn === null || apn.mode === null}
            onClick={() => void applyApn()}
          >
            Apply
          </button>
          <p className="form-hint">
            {apn
              ? 'Applied by the hub; the modem reconnects, so the link drops for a moment.'
              : 'Load reads what the router holds now. Apply stays off until then.'}
          </p>
        </div>
      )}

      <div className="router-section-body">
        <label>
          {word === 'dish' ? 'Dish address' : 'Router address'}
          <input value={host} disabled={busy} onChange={(e) => setHost(e.target.value)} />
        </label>
        <label>
          Port
          <input
            value={port}
            placeholder={word === 'dish' ? '9200' : '443'}
            disabled={busy}
            onChange={(e) => setPort(e.target.value)}
          />
        </label>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => void saveAddress()}>
          Save
        </button>
      </div>

      {has('signin') && (
        <div className="router-section-body">
          <label>
            Username
            <input
              value={username}
              placeholder={entry?.username || 'admin'}
              disabled={busy}
              onChange={(e) => setUsername(e.target.value)}
            />
          </label>
          <label>
            Password
            <input
              type="password"
              value={password}
              placeholder={entry?.hasPassword ? '(kept on the hub)' : 'admin password'}
              disabled={busy}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <button type="button" className="btn-secondary" disabled={busy || password === ''} onClick={() => void saveSignin()}>
            Save
          </button>
          {vendorNeedsCredentials(vendor) && (
            <p className="form-hint">
              The hub proves a new sign-in against the router before keeping it. It is never stored on this device.
            </p>
          )}
        </div>
      )}

      {has('reboot') && (
        <div className="router-section-body">
          {!confirmReboot ? (
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirmReboot(true)}>
              {`🔄 Reboot ${word}`}
            </button>
          ) : (
            <div className="router-confirm">
              <p>{rebootWarning(word)}</p>
              <button type="button" className="btn-primary" disabled={busy} onClick={() => void reboot()}>
                Reboot
              </button>
              <button type="button" className="btn-secondary" onClick={() => setConfirmReboot(false)}>
                Cancel
              </button>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
