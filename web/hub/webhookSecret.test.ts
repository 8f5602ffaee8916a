import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { forgetSecretDenialsOnRoleChange, isSecretDenied } from '../core/store/secretAccess';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { flush, hubTestPage, scriptedCloud, type HubTestPage } from './testing/hubTestKit';
import { getCachedWebhookSecret, getWebhookSecret, getWebhookSecretWithRetry } from './webhookSecret';

let page: HubTestPage;
let stopForgetting: () => void;
beforeEach(() => {
  page = hubTestPage();
  stopForgetting = forgetSecretDenialsOnRoleChange();
});
afterEach(() => {
  stopForgetting();
  page.done();
});

const VID = 'v_test00001';

/** Runs the retrying fetch, moving the clock on whenever it waits; answers the waits seen. */
async function runWithRetries(run: Promise<string>): Promise<{ secret: string; waits: number[] }> {
  const waits: number[] = [];
  let done = false;
  let secret = '';
  void run.then((s) => {
    done = true;
    secret = s;
  });
  for (let i = 0; i < 50 && !done; i++) {
    await flush();
    const [next] = page.clock.pending();
    if (next !== undefined && !done) {
      waits.push(next - page.clock.now());
      page.clock.advance(next - page.clock.now());
    }
  }
  await flush();
  return { secret, waits };
}

describe('getWebhookSecretWithRetry', () => {
  it.each([
    { status: 429, attempts: 4, waits: [1500, 3000, 6000] },
    { status: 404, attempts: 4, waits: [1500, 3000, 6000] },
    { status: 503, attempts: 4, waits: [1500, 3000, 6000] },
    { status: 401, attempts: 1, waits: [] },
    { status: 400, attempts: 1, waits: [] },
  ])('an answer $status gives $attempts attempts', async ({ status, attempts, waits }) => {
    const cloud = scriptedCloud({ 'GET /api/webhooksecret': { status, body: {} } });
    const result = await runWithRetries(getWebhookSecretWithRetry(VID, cloud.ctx));
    expect(result).toEqual({ secret: '', waits });
    expect(cloud.calls).toHaveLength(attempts);
  });

  it('stops at the first secret and caches it with its vessel', async () => {
    let n = 0;
    const cloud = scriptedCloud({ 'GET /api/webhooksecret': () => (++n < 3 ? { status: 500 } : { status: 200, body: { secret: 'wh_1' } }) });
    expect((await runWithRetries(getWebhookSecretWithRetry(VID, cloud.ctx))).secret).toBe('wh_1');
    expect(cloud.calls).toHaveLength(3);
    expect(cloud.calls[0].url).toMatch(/\/api\/webhooksecret\?vid=v_test00001$/);
    expect(page.storage.getItem('sh_webhook_secret')).toBe('wh_1');
    expect(page.storage.getItem('sh_webhook_secret_vid')).toBe(VID);
    expect(await getWebhookSecretWithRetry(VID, cloud.ctx)).toBe('wh_1');
    expect(cloud.calls).toHaveLength(3);
  });

  it('an empty secret is asked for again', async () => {
    const cloud = scriptedCloud({ 'GET /api/webhooksecret': { status: 200, body: { secret: '' } } });
    await runWithRetries(getWebhookSecretWithRetry(VID, cloud.ctx, { attempts: 2, delayMs: 10 }));
    expect(cloud.calls).toHaveLength(2);
  });

  it('after a 403 the vessel is not asked again until the role changes', async () => {
    const cloud = scriptedCloud({ 'GET /api/webhooksecret': { status: 403, body: { error: 'No.' } } });
    await runWithRetries(getWebhookSecretWithRetry(VID, cloud.ctx));
    expect(isSecretDenied('webhooksecret', VID)).toBe(true);
    expect(await getWebhookSecret({ vid: VID }, cloud.ctx)).toBe('');
    expect(cloud.calls).toHaveLength(1);
    raiseWindowEvent(WINDOW_EVENTS.roleUpdated);
    await getWebhookSecret({ vid: VID }, cloud.ctx);
    expect(cloud.calls).toHaveLength(2);
  });

  it.each([
    { name: 'signed out', vid: VID, token: null },
    { name: 'the demo vessel', vid: 'demo-vehicle', token: 'id-token' },
    { name: 'no vessel', vid: '', token: 'id-token' },
  ])('asks nothing for $name', async ({ vid, token }) => {
    const cloud = scriptedCloud({}, token);
    expect(await getWebhookSecretWithRetry(vid, cloud.ctx)).toBe('');
    expect(cloud.calls).toHaveLength(0);
  });

  it('a transport failure is retried', async () => {
    let n = 0;
    const cloud = scriptedCloud({});
    const ctx = {
      ...cloud.ctx,
      fetchFn: async () => {
        if (++n === 1) throw new TypeError('fetch failed');
        return { status: 200, text: async () => '{"secret":"wh_2"}' };
      },
    };
    expect((await runWithRetries(getWebhookSecretWithRetry(VID, ctx))).secret).toBe('wh_2');
  });
});

describe('getCachedWebhookSecret', () => {
  it.each([
    { stored: 'wh', storedVid: VID, vid: VID, want: 'wh' },
    { stored: 'wh', storedVid: 'v_other0001', vid: VID, want: '' },
    { stored: 'wh', storedVid: null, vid: VID, want: 'wh' },
    { stored: null, storedVid: VID, vid: VID, want: '' },
  ])('$stored for $storedVid asked for $vid', ({ stored, storedVid, vid, want }) => {
    if (stored !== null) page.storage.setItem('sh_webhook_secret', stored);
    if (storedVid !== null) page.storage.setItem('sh_webhook_secret_vid', storedVid);
    expect(getCachedWebhookSecret(vid)).toBe(want);
  });
});
