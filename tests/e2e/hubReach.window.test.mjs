// What the Connectivity hub card says when this computer loses the cloud, in the real window:
// the local-mode window (QB_BINARY, quaybright-local) signed in as local mode's crew account,
// with its own fake hub on 127.0.0.1:8722 and local mode's fake cloud on 127.0.0.1:8787. With
// both answering, the card reads the hub's fresh heartbeat; with the cloud's process ended, an
// old heartbeat no longer makes the hub "Online": the card says the cloud is out of reach and
// the hub answers on the vessel's network; with the hub ended too, that neither answers. The
// heartbeat line says it is the last one this computer saw. Run by
// tests/run.d/56-vessel-window.sh (in a private network namespace, under xvfb-run, beside local
// mode's stand-ins started with --no-hub) after the flood test: the cloud is started again on
// the way out, seeded afresh.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';
import { signInWithPassword, startFakeHub } from './floodWindowKit.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');
const hubKey = process.env.QB_LOCAL_HUB_KEY;
const standIns = Number(process.env.QB_LOCAL_STANDINS_PID);
if (!hubKey || !standIns) throw new Error('QB_LOCAL_HUB_KEY and QB_LOCAL_STANDINS_PID must come from local mode’s stand-ins (--no-hub)');
const EMAIL = process.env.QB_LOCAL_CREW_EMAIL;
const PASSWORD = process.env.QB_LOCAL_CREW_PASSWORD;
if (!EMAIL || !PASSWORD) throw new Error('QB_LOCAL_CREW_EMAIL and QB_LOCAL_CREW_PASSWORD must name local mode’s crew account');

// The demo vessel of tools/localmode/standins.ts and its hub's record.
const VID = 'v_harbour01';
const HUB_ID = 'hub_fake000001';
const VALVE = 'LT-HARBOUR-01';
const CLOUD_PORT = 8787;

const ONLINE = '✅ Online — reporting to the cloud';
const HUB_ONLY = '⚠️ This computer cannot reach the cloud right now — the hub answers it on the vessel’s network';
const NEITHER = '⚠️ This computer cannot reach the cloud or the hub right now';
const LAST_SEEN = /^The last heartbeat this computer saw reached the cloud \S.* ago$/;

let driver;
let session;
let home;
let hub;
let cloudCut = false;

const bodyText = () => session.exec('return document.body.innerText');
const showing = (what) => async (e) => {
  throw new Error(`${e.message} (${what}); the screen shows: ${(await bodyText()).slice(0, 3000)}`);
};

/** The hub card's headline and heartbeat line, as drawn; null before the card is. */
const hubCard = () =>
  session.exec(`
    const card = document.querySelector('section.hub-card');
    if (!card || card.getClientRects().length === 0) return null;
    const hints = [...card.querySelectorAll('p.form-hint')].map((p) => p.textContent);
    return { headline: card.querySelector('.hub-card-headline')?.textContent ?? null, heartbeat: hints.at(-1) ?? null };`);

/**
 * The user comes back to the window: the page looks again at once (the cloud's heartbeat and
 * the hub's status), as it does on every return, instead of at its next round.
 */
const lookAgain = () => session.exec(`document.dispatchEvent(new Event('visibilitychange'))`);

/**
 * Waits until the card's headline reads `headline`; answers the card. With `returning`, the
 * user comes back to the window now and then meanwhile (a look the page skips while its
 * previous one is still out is taken at the next return).
 */
async function cardSays(headline, { returning = false } = {}) {
  let last = null;
  let looked = 0;
  return waitFor(async () => {
    last = await hubCard();
    if (last?.headline === headline) return last;
    if (returning && Date.now() - looked > 5000) {
      looked = Date.now();
      await lookAgain();
    }
    return null;
  }, undefined, `the hub card saying “${headline}”`).catch(async (e) => {
    throw new Error(`${e.message}; the card showed ${JSON.stringify(last)}`);
  });
}

/** Whether something accepts a connection on 127.0.0.1:`port`. */
const listening = (port) =>
  new Promise((resolve) => {
    const s = connect(port, '127.0.0.1');
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });

/** The pid of the process holding the listening socket on 127.0.0.1:`port`, read from /proc. */
function listenerPid(port) {
  const local = `0100007F:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const inodes = new Set(
    readFileSync('/proc/net/tcp', 'utf8')
      .split('\n')
      .slice(1)
      .map((l) => l.trim().split(/\s+/))
      .filter((f) => f[1] === local && f[3] === '0A')
      .map((f) => f[9]),
  );
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let fds;
    try {
      fds = readdirSync(`/proc/${name}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${name}/fd/${fd}`));
        if (m && inodes.has(m[1])) return Number(name);
      } catch {
        /* closed meanwhile */
      }
    }
  }
  return null;
}

/** Ends the fake cloud: the process group of the process listening on its port (the stand-ins started it in one of its own). */
async function cutCloud() {
  const pid = listenerPid(CLOUD_PORT);
  assert.ok(pid, `nothing listens on 127.0.0.1:${CLOUD_PORT}`);
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const group = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
  assert.ok(group > 1 && group !== process.pid, `the cloud's process group ${group}`);
  cloudCut = true;
  process.kill(-group, 'SIGTERM');
  await waitFor(async () => !(await listening(CLOUD_PORT)), undefined, 'the fake cloud to be gone');
}

before(async () => {
  hub = startFakeHub({ vid: VID, memberKey: hubKey, valve: VALVE });
  await hub.ready;
  home = mkdtempSync(join(tmpdir(), 'qb-hubreach-'));
  ({ driver, session } = await openWindow({ binary, home }));
  await signInWithPassword(session, EMAIL, PASSWORD);
  await waitFor(
    () => session.exec(`return document.querySelector('button[aria-label="Vessel and account menu"]')?.title ?? null`).then((t) => t === '⛵ Harbour Light'),
    undefined,
    'the vessel',
  ).catch(showing('after signing in'));
});

after(async () => {
  await endRun({ driver, session, binary });
  await hub?.stop();
  if (home) await removeHome(home);
  // The stand-ins start the cloud again on SIGUSR2, seeded afresh.
  if (cloudCut) {
    process.kill(standIns, 'SIGUSR2');
    await waitFor(() => listening(CLOUD_PORT), undefined, 'the fake cloud to be back');
  }
});

describe('the Connectivity hub card', () => {
  it('lists the hub in System status as the hub, not as a router', async () => {
    const icon = await waitFor(
      () => session.exec(`return document.querySelector('.status-row[data-device="' + arguments[0] + '"] .status-row-icon')?.textContent ?? null`, [HUB_ID]),
      undefined,
      'the hub’s row in System status',
    ).catch(showing('the dashboard'));
    assert.equal(icon, '🖥️');
  });

  it('reads the hub’s fresh heartbeat while this computer reaches the cloud', async () => {
    const clicked = await session.exec(`
      const b = [...document.querySelectorAll('nav[aria-label="Vessel sections"] button')]
        .find((e) => e.getClientRects().length > 0 && e.textContent.trim().endsWith('Connectivity'));
      b?.click();
      return !!b;`);
    assert.ok(clicked, 'no Connectivity section button');
    const card = await cardSays(ONLINE);
    assert.match(card.heartbeat, /^Heartbeat reached the cloud \S.* ago/);
  });

  it('with the cloud out of reach says so, and that the hub answers on the vessel’s network', async () => {
    await cutCloud();
    const card = await cardSays(HUB_ONLY, { returning: true });
    assert.match(card.heartbeat, LAST_SEEN);
    assert.ok(!(await bodyText()).includes(ONLINE));
  });

  it('with the hub gone too says that neither answers', async () => {
    await hub.stop();
    const card = await cardSays(NEITHER, { returning: true });
    assert.match(card.heartbeat, LAST_SEEN);
  });
});
