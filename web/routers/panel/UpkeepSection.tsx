// The router panel's upkeep section: the admin password, the firmware update and the
// router's own internet test.

import { useState } from 'react';

import { readLocalRouterCredential, saveRouterCredential } from '../credentials';
import type { FirmwareCheck } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import {
  adminPasswordProblem,
  firmwareCardText,
  firmwareProgressText,
  firmwareInstallQuestion,
  internetTestTarget,
  isFactoryDefaultPassword,
  parsePing,
  pingText,
} from './panelLogic';
import { Confirm, Section, usePanel } from './panelFrame';

export function UpkeepSection() {
  const p = usePanel();
  const [factory, setFactory] = useState(false);
  const [next, setNext] = useState('');
  const [repeat, setRepeat] = useState('');
  const [check, setCheck] = useState<FirmwareCheck | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [ping, setPing] = useState<{ ok: boolean; text: string } | null>(null);
  const caps = p.driver.capabilities;
  const problem = next === '' && repeat === '' ? null : adminPasswordProblem(next, repeat);

  const open = async () => {
    const pw = await p.act(async (_s, c) => c.password ?? '');
    if (pw !== null) setFactory(isFactoryDefaultPassword(pw));
  };

  const changePassword = async () => {
    const done = await p.act(async (s, c) => {
      await p.driver.setAdminPassword!(s, c.password ?? '', next);
      return true;
    });
    if (!done) return;
    // The cloud copy may fail to go up (it is retried with the next save); what matters here
    // is that this device now holds the new password.
    await saveRouterCredential(p.device.id, { username: 'root', password: next }, routersEnvironment().common.cloudOptions()).catch(() => false);
    const saved = readLocalRouterCredential(p.device.id).password === next;
    setNext('');
    setRepeat('');
    setFactory(false);
    if (saved) p.say(true, 'Password changed on the router and saved.');
    else {
      p.say(
        false,
        'The router accepted the new password, but the app could not save it. Write it down now — you will be asked for it the next time this panel opens.',
      );
    }
  };

  const install = async () => {
    if (!check) return;
    const r = await p.act(async (s) => {
      await p.driver.upgradeFirmware!(s, check.keepsConfig);
      return p.driver.firmwareProgress ? p.driver.firmwareProgress(s).catch(() => null) : null;
    });
    if (r === null && !p.driver.firmwareProgress) return;
    if (r) setProgress(firmwareProgressText(r));
    p.say(true, 'Update started. The router downloads, installs and reboots on its own — leave it powered.');
  };

  const runPing = async () => {
    const target = internetTestTarget();
    const out = await p.act((s) => p.driver.ping!(s, target));
    if (out !== null) setPing(pingText(target, parsePing(out)));
  };

  const card = firmwareCardText(check);
  return (
    <Section icon="🛠️" title="Router upkeep" summary={check?.available ? `update ${check.available}` : null} onFirstOpen={() => void open()}>
      {factory && (
        <p className="router-error">
          🛑 This router is still using its factory admin password. On a marina or campground network that is the first thing anyone tries —
          change it below.
        </p>
      )}
      {caps.adminPassword && p.may && typeof p.driver.setAdminPassword === 'function' && (
        <div className="router-form">
          <p>🔑 Change the router's admin password</p>
          <p className="form-hint">This is the password for the router itself, not your Wi-Fi. The app updates its own saved copy at the same time.</p>
          <input aria-label="New password" type="password" placeholder="New password" value={next} onChange={(e) => setNext(e.target.value)} />
          <input aria-label="Repeat it" type="password" placeholder="Repeat it" value={repeat} onChange={(e) => setRepeat(e.target.value)} />
          {problem && <p className="router-error">{problem}</p>}
          <Confirm
            label="Change…"
            question="⚠️ Write this password down somewhere first. If the app loses it, the only way back into the router is its physical reset button — which erases everything on it."
            yes="Yes, change it"
            disabled={p.busy || next === '' || problem !== null}
            onYes={() => void changePassword()}
          />
        </div>
      )}
      {caps.firmwareUpdate && p.may && typeof p.driver.checkFirmware === 'function' && (
        <div className="router-form">
          <p>
            🧩 <strong>{card.title}</strong>
          </p>
          {card.detail.map((line) => (
            <p key={line} className="form-hint">
              {line}
            </p>
          ))}
          <button
            type="button"
            className="btn-secondary"
            disabled={p.busy}
            onClick={() =>
              void p.act((s) => p.driver.checkFirmware!(s)).then((r) => {
                if (r) setCheck(r);
              })
            }
          >
            Check
          </button>
          {check?.available && typeof p.driver.upgradeFirmware === 'function' && (
            <Confirm
              label={`Install ${check.available}…`}
              question={firmwareInstallQuestion(check).map((t) => (
                <p key={t}>{t}</p>
              ))}
              yes="Yes, install it"
              disabled={p.busy}
              onYes={() => void install()}
            />
          )}
          {progress && <p>{progress}</p>}
        </div>
      )}
      {caps.ping && typeof p.driver.ping === 'function' && (
        <div className="router-form">
          <p>🛰️ Test the router's internet</p>
          <p className="form-hint">Runs from the router, so it tells you whether the vessel is offline or just this device is.</p>
          <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void runPing()}>
            Run test
          </button>
          {ping && <p className={ping.ok ? 'router-ok' : 'router-warning'}>{ping.text}</p>}
        </div>
      )}
    </Section>
  );
}
