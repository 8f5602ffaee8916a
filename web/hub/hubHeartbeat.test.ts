import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { configSyncSeams } from '../core/configSync/configSyncSeams';
import { installConfigSyncNeedsPart } from '../core/configSync/needs';
import { resetConfigSyncSeams } from '../core/configSync/testing/neutralNeeds';
import { HUB_ONLINE_POLL_MS, HubOnlinePoll, hubLocalApp, mergeCloudHeartbeat, type CloudHeartbeat } from './hubHeartbeat';
import { hubConfigSyncSeams } from './hubSeams';
import { flush, hubTestPage, scriptedCloud, scriptedLan, type HubTestPage } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => page.done());

function poll() {
  let vid = 'v1';
  let visible = true;
  let wake: (() => void) | null = null;
  const fetches: string[] = [];
  const pending: { resolve: (answer: Record<string, unknown> | null) => void; reject: (e: Error) => void }[] = [];
  const p = new HubOnlinePoll({
    clock: page.clock,
    fetchOnline: (v) => {
      fetches.push(v);
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    activeVid: () => vid,
    isVisible: () => visible,
    onWake: (fn) => {
      wake = fn;
      return () => {
        wake = null;
      };
    },
  });
  return {
    p,
    fetches,
    answer: async (a: Record<string, unknown> | null) => {
      pending.shift()!.resolve(a);
      await flush();
    },
    /** The cloud could not be reached. */
    unreached: async () => {
      pending.shift()!.reject(new Error('Could not reach the server.'));
      await flush();
    },
    setVid: (v: string) => (vid = v),
    setVisible: (v: boolean) => (visible = v),
    wake: () => wake?.(),
    woken: () => wake !== null,
  };
}

describe('the shared heartbeat poll', () => {
  it('fetches at once for the first subscriber, then every 2 minutes, one at a time, and stops with the last', async () => {
    const t = poll();
    const seenA: (CloudHeartbeat | null)[] = [];
    const seenB: (CloudHeartbeat | null)[] = [];
    const stopA = t.p.subscribe((b) => seenA.push(b));
    const stopB = t.p.subscribe((b) => seenB.push(b));
    expect(t.fetches).toEqual(['v1']);
    t.wake();
    expect(t.fetches).toHaveLength(1); // one in flight already
    await t.answer({ lastHeardAt: 5000 });
    expect(seenA).toEqual([{ vid: 'v1', at: 5000 }]);
    expect(seenB).toEqual([{ vid: 'v1', at: 5000 }]);

    // Nothing new: the listeners hear again, of the same heartbeat.
    page.clock.advance(HUB_ONLINE_POLL_MS);
    await t.answer({ lastHeardAt: 5000 });
    expect(seenA).toHaveLength(2);
    expect(seenA[1]).toBe(seenA[0]);

    page.clock.advance(HUB_ONLINE_POLL_MS);
    expect(t.fetches).toHaveLength(3);
    await t.answer({ lastHeardAt: -1 });
    expect(seenA.at(-1)).toEqual({ vid: 'v1', at: null });

    stopA();
    stopB();
    expect(t.woken()).toBe(false);
    expect(page.clock.pending()).toEqual([]);
  });

  it('says whether its last attempt reached the cloud, keeping the last heartbeat it had', async () => {
    const t = poll();
    const seen: (CloudHeartbeat | null)[] = [];
    t.p.subscribe((b) => seen.push(b));
    expect(t.p.reached('v1')).toBeNull();
    await t.answer({ lastHeardAt: 5000 });
    expect(t.p.reached('v1')).toBe(true);
    page.clock.advance(HUB_ONLINE_POLL_MS);
    await t.unreached();
    expect([t.p.reached('v1'), t.p.current()]).toEqual([false, { vid: 'v1', at: 5000 }]);
    expect(seen).toHaveLength(2);
    // A refusal is an answer: the cloud was reached.
    page.clock.advance(HUB_ONLINE_POLL_MS);
    await t.answer(null);
    expect(t.p.reached('v1')).toBe(true);
    expect(t.p.reached('v2')).toBeNull();
  });

  it('skips while hidden and drops an answer for a vessel that is no longer active', async () => {
    const t = poll();
    t.setVisible(false);
    const seen: (CloudHeartbeat | null)[] = [];
    t.p.subscribe((b) => seen.push(b));
    expect(t.fetches).toEqual([]);
    t.setVisible(true);
    t.wake();
    expect(t.fetches).toEqual(['v1']);
    t.setVid('v2');
    await t.answer({ lastHeardAt: 9000 });
    expect(t.p.current()).toBeNull();
  });
});

describe('hubLocalApp and the merged heartbeat', () => {
  it.each([
    { answer: { sameNetwork: true, localApp: 'http://192.168.8.20:8722/', hub: { webVersion: '1.0.119' } }, want: { url: 'http://192.168.8.20:8722/', webVersion: '1.0.119' } },
    { answer: { sameNetwork: false, localApp: 'http://192.168.8.20:8722/' }, want: null },
    { answer: { sameNetwork: true, localApp: 'http://hub.local:8722/' }, want: null },
    { answer: { sameNetwork: true, localApp: 'http://192.168.8.20:8722/evil' }, want: null },
    { answer: null, want: null },
  ])('%o', ({ answer, want }) => expect(hubLocalApp(answer)).toEqual(want));

  it('raises the document’s time to a later cloud heartbeat only', () => {
    expect(mergeCloudHeartbeat({ at: 10, v: 1 }, 20)).toEqual({ at: 20, v: 1 });
    expect(mergeCloudHeartbeat({ at: 30 }, 20)).toEqual({ at: 30 });
    expect(mergeCloudHeartbeat(null, 20)).toEqual({ at: 20 });
    expect(mergeCloudHeartbeat(null, null)).toBeNull();
  });
});

describe('the configuration-sync seams', () => {
  afterEach(() => resetConfigSyncSeams());

  it('a watch-settings push makes the vessel’s hub refresh; secrets allowed fetches the web-hook secret', async () => {
    installConfigSyncNeedsPart(hubConfigSyncSeams());
    page.storage.setItem('lt_active_vehicle_id', 'v_test00001');
    page.storage.setItem('lt_devices', JSON.stringify([{ id: 'hub_1', name: 'Hub', type: 'network_device', role: 'Hub', hubRole: true }]));
    page.storage.setItem('lt_hub_key_v_seam00001', 'k1');
    const lan = scriptedLan([200]);
    page.env({ lanFetch: lan.lanFetch });
    configSyncSeams.hub.refreshAfterPush('v_seam00001');
    await flush();
    expect(lan.calls[0]).toMatchObject({ url: 'http://127.0.0.1:8722/api/hub/refresh', method: 'POST', headers: { 'x-mgtl-key': 'k1' } });

    page.storage.setItem('lt_devices', '[]');
    configSyncSeams.hub.refreshAfterPush('v_seam00001');
    await flush();
    expect(lan.calls).toHaveLength(1); // no hub, nothing to nudge
  });

  it('fetches the web-hook secret in the background', async () => {
    installConfigSyncNeedsPart(hubConfigSyncSeams());
    const cloud = scriptedCloud({ 'GET /api/webhooksecret': { status: 200, body: { secret: 'wh_seam' } } });
    const { setDefaultIdTokenSource } = await import('../core/cloud/cloudClient');
    setDefaultIdTokenSource(() => 'id-token');
    const realFetch = globalThis.fetch;
    globalThis.fetch = ((url: string, init: RequestInit) => cloud.ctx.fetchFn!(url, init)) as typeof fetch;
    try {
      configSyncSeams.hub.fetchWebhookSecret('v_seam00001');
      await flush(40);
      expect(page.storage.getItem('sh_webhook_secret')).toBe('wh_seam');
      expect(page.storage.getItem('sh_webhook_secret_vid')).toBe('v_seam00001');
    } finally {
      globalThis.fetch = realFetch;
      setDefaultIdTokenSource(null);
    }
  });
});
