// The router panel's position section: the router as the vessel's position source, the
// test of its fix, and on Quaybright OS the USB receiver's drivers and choice.

import { useState } from 'react';

import { routersEnvironment } from '../routersEnvironment';
import { gpsHealthText } from '../status/routerStatus';
import { readSerialPorts, readUsbGpsOutput, serialScanText } from './panelLogic';
import { Section, stringOf, usePanel } from './panelFrame';
import { chooseGpsDevice, setUpUsbGps, listSerialPorts } from './provisioning';

export function PositionSection() {
  const p = usePanel();
  const env = routersEnvironment().common;
  const shell = env.inDesktopShell();
  const qbOs = p.device.netVendor === 'quaybright';
  const [provides, setProvides] = useState(p.device.netProvidesGps === true);
  const [receiver, setReceiver] = useState<string>(p.device.netGpsKind === 'nmea' ? stringOf(p.device.netGpsDevice) : '');
  const [ports, setPorts] = useState<string[] | null>(null);
  const [dirty, setDirty] = useState(false);
  const [applied, setApplied] = useState(false);
  const [test, setTest] = useState<{ ok: boolean; text: string } | null>(null);
  const [testing, setTesting] = useState(false);
  const host = stringOf(p.device.netHost);

  // The serial ports, the drivers and the receiver choice go over SSH with the saved
  // password, whether or not the router's agent answers.
  const listPorts = async (pw: string, quiet: boolean) => {
    const r = await listSerialPorts(host, pw);
    if (!r.ok) {
      if (!quiet) p.say(false, r.error);
      return;
    }
    const found = readSerialPorts(r.output).ports;
    setPorts(found);
    if (!quiet) p.say(true, serialScanText(found.length));
  };

  const scan = (quiet: boolean) => p.overSsh((pw) => listPorts(pw, quiet));

  const install = (force: boolean) =>
    p.overSsh(async (pw) => {
      p.say(true, force ? 'Reinstalling the USB serial drivers on the router…' : 'Installing the USB serial drivers on the router…');
      const r = await setUpUsbGps(host, pw, { force });
      if (!r.ok) {
        p.say(false, r.error);
        return;
      }
      const outcome = readUsbGpsOutput(r.output);
      if (outcome.driversReady) p.patchRecord({ netUsbGpsInstalledAt: env.clock.now() });
      p.say(outcome.ok, outcome.message);
      await listPorts(pw, true);
    });

  const runTest = async () => {
    setTesting(true);
    if (p.device.netGpsKind === 'nmea') {
      setTest({ ok: true, text: `✓ USB GPS — ${stringOf(p.device.netGpsDevice) || 'receiver'}` });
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
    const initial = p.device.netGpsKind === 'nmea' ? stringOf(p.device.netGpsDevice) : '';
    if (receiver !== initial && qbOs) {
      const chosen = await p.overSsh(async (pw) => {
        const r = await chooseGpsDevice(host, pw, receiver || null);
        if (!r.ok) {
          p.say(false, r.error || 'Could not apply the receiver choice.');
          return false;
        }
        p.say(true, r.output || 'Receiver applied.');
        return true;
      });
      if (!chosen) return;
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
    ? `USB GPS${p.device.netGpsDevice ? ` (${stringOf(p.device.netGpsDevice)})` : ''}`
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
