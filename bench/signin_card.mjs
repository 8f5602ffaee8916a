// Start-up as a new user meets it, against an empty web view: from the launch to the sign-in
// card (the sign-in form or the demo offer) in the local-mode window, beside a bare WebKitGTK
// window (bench/bare_window.cpp --small-page) from its launch to its one-line page, and then
// the demo sign-in from the click to the dashboard. Every program is started the same way (a
// WebDriver session, a fresh home directory, the same 50 ms poll), one round after another in a
// turned order, so a slow moment of the machine falls on all of them.
// usage (inside xvfb-run, with the stand-ins; bench/signin_card.sh sets it up):
//   node bench/signin_card.mjs BARE_WINDOW LOCAL_WINDOW [ROUNDS] [CLOUD_WINDOW]
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createSession, endRun, homeEnv, removeHome, startDriver, waitFor } from '../tests/e2e/webdriver.mjs';

const GOAL = 1.3;
const [bareBinary, localBinary, roundsText = '7', cloudBinary] = process.argv.slice(2);
if (!bareBinary || !localBinary) throw new Error('usage: node bench/signin_card.mjs BARE_WINDOW LOCAL_WINDOW [ROUNDS] [CLOUD_WINDOW]');
const ROUNDS = Number(roundsText);

const CARD = `return !!document.querySelector('form input[name="password"]') || document.body.innerText.includes('Try the live demo')`;
const DEMO = '🎬 Try the live demo — no sign-up';
const DEMO_READY = `return [...document.querySelectorAll('button')].some((b) => b.textContent === arguments[0] && !b.disabled)`;
const DEMO_CLICK = `[...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click()`;
// The dashboard: the demo vessel named in the frame and the vessel view's sections drawn.
const DASHBOARD = `return document.querySelector('button[aria-label="Vessel and account menu"]')?.title === '⛵ Harbour Light' &&
  !!document.querySelector('nav[aria-label="Vessel sections"]')`;
const LOADED = 'return document.readyState === "complete"';

const programs = {
  bare: { label: 'bare window, one-line page', binary: bareBinary, args: ['--small-page'], shown: LOADED },
  local: { label: 'local mode, sign-in card', binary: localBinary, args: [], shown: CARD, demo: true },
  ...(cloudBinary ? { cloud: { label: 'cloud build, sign-in card', binary: cloudBinary, args: [], shown: CARD } } : {}),
};
const kinds = Object.keys(programs);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

async function start(kind) {
  const p = programs[kind];
  const home = mkdtempSync(join(tmpdir(), 'qb-bench-signin-'));
  const driver = await startDriver({ env: homeEnv(home) });
  let session;
  try {
    const t0 = Date.now();
    session = await createSession(driver, { binary: p.binary, args: [...p.args, '--automation'] });
    await waitFor(() => session.exec(p.shown), 60000, `${kind}: what it shows first`);
    const shown = Date.now() - t0;
    let dashboard = null;
    if (p.demo) {
      await waitFor(() => session.exec(DEMO_READY, [DEMO]), 60000, `${kind}: the demo offer`);
      const t1 = Date.now();
      await session.exec(DEMO_CLICK, [DEMO]);
      await waitFor(() => session.exec(DASHBOARD), 60000, `${kind}: the demo vessel's dashboard`);
      dashboard = Date.now() - t1;
    }
    return { shown, dashboard };
  } finally {
    await endRun({ driver, session, binary: p.binary });
    await removeHome(home);
  }
}

const shown = Object.fromEntries(kinds.map((k) => [k, []]));
const dashboards = [];
await start('bare'); // warms the file cache for all
for (let i = 0; i < ROUNDS; i++) {
  const order = kinds.map((_, j) => kinds[(i + j) % kinds.length]);
  const line = [];
  for (const kind of order) {
    const r = await start(kind);
    shown[kind].push(r.shown);
    if (r.dashboard !== null) dashboards.push(r.dashboard);
    line.push(`${kind} ${r.shown} ms${r.dashboard !== null ? ` (demo sign-in to dashboard ${r.dashboard} ms)` : ''}`);
  }
  console.log(`round ${i + 1}: ${line.join(', ')}`);
}

for (const kind of kinds) console.log(`${programs[kind].label}: median ${median(shown[kind])} ms from the launch`);
console.log(`demo sign-in to the dashboard: median ${median(dashboards)} ms from the click`);
const ratio = median(shown.local) / median(shown.bare);
const ok = ratio <= GOAL;
console.log(`launch to the sign-in card, local mode / bare window: ${ratio.toFixed(2)} (goal at most ${GOAL}) ${ok ? 'ok' : 'MISSED'}`);
if (cloudBinary) console.log(`cloud build / bare window: ${(median(shown.cloud) / median(shown.bare)).toFixed(2)}`);
process.exit(ok ? 0 : 1);
