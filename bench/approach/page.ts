// The bench page: one leg from a dock on the detailed shore into the lake, planned with the
// page's own worker and, as the baseline, with everything on this thread; for each, the
// longest task the page thread ran while it planned (from the long-task observer).

import { planRoute } from '../../web/navigation/route/planRoute';
import { inThreadRaster, workerRaster, type RasterRunner } from '../../web/navigation/route/rasterRunner';
import { routeServices } from '../../web/navigation/route/services';

const charts = new URLSearchParams(location.search).get('charts') ?? '';
const services = routeServices({
  apiBase: charts,
  encHarbourUrl: `${charts}/arcgis/rest/services/encdirect/enc_harbour/MapServer`,
  encCoastalUrl: `${charts}/arcgis/rest/services/encdirect/enc_coastal/MapServer`,
  fetch: async (url, init = {}) => {
    const res = await fetch(url, { method: init.method ?? 'GET', headers: init.headers, body: init.body });
    return { ok: res.ok, status: res.status, text: () => res.text() };
  },
  chartFetch: (url) => fetch(url),
});

let longest = 0;
let tasks = 0;
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) {
    tasks++;
    longest = Math.max(longest, e.duration);
  }
}).observe({ type: 'longtask', buffered: true });

const settle = () => new Promise((r) => setTimeout(r, 300));

async function measure(runner: RasterRunner) {
  await settle();
  longest = 0;
  tasks = 0;
  const t0 = performance.now();
  const r = await planRoute({ lat: 43.2505, lon: -76.25, name: 'Dock' }, { lat: 43.3, lon: -76.2, name: 'Lake' }, {
    draftM: 1.6,
    keelClearanceM: 0.4,
    allowUnsurveyed: true,
    gapJudgeBudgetMs: 120_000,
    services,
    rasterRunner: runner,
  });
  const ms = performance.now() - t0;
  await settle();
  return { longestTaskMs: longest, longTasks: tasks, planMs: ms, outcome: r.outcome, routedBy: r.routedBy, startGapM: r.endpointGapM.start, bent: r.log.some((l) => l.startsWith('the start shore approach follows')) };
}

(async () => {
  try {
    const worker = await measure(workerRaster());
    const thread = await measure(inThreadRaster);
    (window as unknown as { __bench: unknown }).__bench = { worker, thread };
  } catch (e) {
    (window as unknown as { __bench: unknown }).__bench = { error: String(e) };
  }
})();
