// Start-up as a new user meets it: from the launch to the sign-in card (the sign-in form or
// the demo offer) in the real window, against the window's own load, so that what the page
// itself waits for after loading stands apart from the window's start.
// usage (inside xvfb-run; bench/signin_card.sh sets it up): node bench/signin_card.mjs BINARY [RUNS]
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { createSession, endRun, homeEnv, removeHome, startDriver, waitFor } from '../tests/e2e/webdriver.mjs';

const [binary, runsText = '5'] = process.argv.slice(2);
if (!binary) throw new Error('usage: node bench/signin_card.mjs BINARY [RUNS]');
const CARD = `return !!document.querySelector('form input[name="password"]') || document.body.innerText.includes('Try the live demo')`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = [];
for (let i = 0; i < Number(runsText); i++) {
  const home = mkdtempSync(join(tmpdir(), 'qb-bench-signin-'));
  const driver = await startDriver({ env: homeEnv(home) });
  const t0 = Date.now();
  const session = await createSession(driver, { binary, args: ['--automation'] });
  try {
    await waitFor(() => session.exec('return document.readyState === "complete"'), 30000, 'the page');
    const loaded = Date.now() - t0;
    await waitFor(() => session.exec(CARD), 60000, 'the sign-in card');
    const card = Date.now() - t0;
    rows.push({ loaded, card, after: card - loaded });
    console.log(`run ${i + 1}: page loaded ${loaded} ms, sign-in card ${card} ms (${card - loaded} ms after the load)`);
  } finally {
    await endRun({ driver, session, binary });
    await removeHome(home);
  }
}
console.log(
  `median: page loaded ${median(rows.map((r) => r.loaded))} ms, sign-in card ${median(rows.map((r) => r.card))} ms, ` +
    `the page's own wait after its load ${median(rows.map((r) => r.after))} ms`,
);
