// The route planner's worker as the page ships it, started in headless Chromium from the
// page's origin the way the planner starts it. The planner falls back to its own thread when
// no worker starts, so a worker file that cannot load or run would go unseen by the screens'
// tests: here the worker must answer a request itself.

import fs from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { type FakeCloud } from '../fakes/cloud';
import { browserReady as ready, Browsers, pageDir, startPeers, stopPeers, type Site } from './browserKit';
import { WAIT_LIMIT_MS } from '../limits';

describe.skipIf(!ready)("the page's own workers", () => {
  let cloud: FakeCloud;
  let site: Site;
  const browsers = new Browsers();

  beforeAll(async () => {
    ({ cloud, site } = await startPeers());
  });
  afterEach(() => browsers.closeAll());
  afterAll(() => stopPeers(cloud, site));

  it('the route planner’s worker loads as a module from the page’s origin and answers', async () => {
    const files = fs.readdirSync(path.join(pageDir, 'assets')).filter((f) => /^rasterWorker-[\w-]+\.js$/.test(f));
    expect(files).toHaveLength(1);
    const { page } = await browsers.launch();
    await page.goto(`${site.url}manifest.webmanifest`);
    const reply = await page.evaluate(
      ({ file, limit }) =>
        new Promise<unknown>((resolve) => {
          const worker = new Worker(`/assets/${file}`, { type: 'module' });
          worker.addEventListener('error', (e) => resolve({ failed: e.message || 'the worker did not start' }));
          worker.addEventListener('message', (e) => resolve(e.data));
          // A job with nothing in it: the worker's answer is its own error reply.
          worker.postMessage({ id: 41, judge: null });
          setTimeout(() => resolve({ failed: 'no answer' }), limit);
        }),
      { file: files[0], limit: WAIT_LIMIT_MS },
    );
    expect(reply).toMatchObject({ id: 41, ok: false, error: expect.any(String) });
  });
});
