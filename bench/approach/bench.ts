// Serves the built bench page and the fake chart services over the detailed shore on
// loopback, opens the page in headless Chromium and prints, for the page's worker and for
// the same plan run wholly on the page thread, the longest task the page thread ran.
//
//   npx tsx bench/approach/bench.ts BUILT_PAGE_DIR
//
// Goal: with the worker, no task on the page thread longer than 100 ms.

import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';

import { chromium } from 'playwright-core';

import { startFakeCharts } from '../../tests/fakes/charts';
import { shoreWorld, VERTICES } from './world';

const dir = process.argv[2];
if (!dir) {
  console.error('usage: bench.ts BUILT_PAGE_DIR');
  process.exit(2);
}
const GOAL_MS = 100;

const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript' };
const page = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  try {
    const body = readFileSync(join(dir, path === '/' ? 'index.html' : path));
    res.writeHead(200, { 'Content-Type': types[extname(path)] ?? 'text/html' });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise<void>((r) => page.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${(page.address() as { port: number }).port}/`;
const charts = await startFakeCharts({ world: shoreWorld() });
const profile = mkdtempSync(join(tmpdir(), 'qb-approach-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
let code = 1;
try {
  const tab = await browser.newPage();
  await tab.goto(`${pageUrl}?charts=${encodeURIComponent(charts.url)}`);
  await tab.waitForFunction(() => (window as unknown as { __bench?: unknown }).__bench, null, { timeout: 600_000, polling: 500 });
  const out = (await tab.evaluate(() => (window as unknown as { __bench: unknown }).__bench)) as Record<string, Record<string, unknown>> & { error?: string };
  if (out.error) throw new Error(out.error);
  const { worker, thread } = out;
  const line = (name: string, m: Record<string, unknown>) =>
    console.log(
      `${name}: longest page-thread task ${Number(m.longestTaskMs).toFixed(0)} ms (${m.longTasks} over 50 ms), plan ${Number(m.planMs).toFixed(0)} ms, ${m.outcome} by ${m.routedBy}, ` +
        `start approach ${Math.round(Number(m.startGapM))} m${m.bent ? ', bent round the shore' : ''}`,
    );
  console.log(`shore: ${VERTICES} vertices in the land mask and the chart`);
  line('worker', worker);
  line('page thread only (baseline)', thread);
  const ratio = Number(worker.longestTaskMs) / Math.max(1, Number(thread.longestTaskMs));
  console.log(`longest task worker / page thread only: ${ratio.toFixed(3)}`);
  const ok = Number(worker.longestTaskMs) < GOAL_MS && worker.outcome === 'routed';
  console.log(ok ? `goal met (under ${GOAL_MS} ms)` : `GOAL MISSED (${GOAL_MS} ms)`);
  code = ok ? 0 : 1;
} finally {
  await browser.close();
  await charts.close();
  page.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exit(code);
