// @vitest-environment jsdom
// A flood reported to the real web-hook receiver reaches the page's flood watch.
// The receiver runs headless (qb-invoke --webhooks on 127.0.0.1, a free port); each event
// line it prints is delivered to the page through a fake shell IPC, as the shell's event
// plug-in would deliver it. Only a caller that presents the vessel's secret raises the
// alarm.
import { request } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startWebhookReceiver, stopNativeProcesses } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { resetQuietMode } from '../../web/core/alarm/quietMode';
import { recordingAudio } from '../../web/core/alarm/testing/recordingAudio';
import { startFloodWatchHarness, type FloodHarness } from '../../web/core/alarm/testing/floodWatchHarness';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';

const SECRET = 'wh-7f3a9c1e';

let port = 0;
const ipc = new FakeShellIpc();
const delivered: { event: string; payload: Record<string, string> }[] = [];

beforeAll(async () => {
  port = await startWebhookReceiver((event, payload) => {
    delivered.push({ event, payload: payload as Record<string, string> });
    ipc.emit(event, payload);
  }).ready;
});
afterAll(() => stopNativeProcesses());

let harness: FloodHarness;
let audio: ReturnType<typeof recordingAudio>;

beforeEach(async () => {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', SECRET);
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  storage.setItem('lt_alarm_sound', 'siren');
  resetQuietMode();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  delivered.length = 0;
  audio = recordingAudio();
  harness = startFloodWatchHarness({ audio: audio.factory });
  await Promise.resolve();
});
afterEach(() => {
  harness.stop();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
});

function post(path: string): Promise<{ status: number; body: string }> {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, path, method: 'POST' }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c: string) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    req.end('{}');
  });
}

/** Waits until the receiver's events for one request have reached the page. */
async function untilDelivered(event: string, count = 1): Promise<void> {
  const deadline = Date.now() + 5000;
  while (delivered.filter((d) => d.event === event).length < count) {
    if (Date.now() > deadline) throw new Error(`no ${event} arrived`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

const query = (q: Record<string, string | undefined>) =>
  new URLSearchParams(Object.entries(q).filter((e): e is [string, string] => e[1] !== undefined)).toString();

describe('a flood on the vessel network', () => {
  it.each([
    { route: '/api/shelly', q: { vid: 'v_boat', device: 'shellyflood-a1', event: 'flood.alarm', k: SECRET } },
    { route: '/api/webhook/flood', q: { vid: '', k: SECRET } },
  ])('with the secret through $route raises the critical flood alert', async ({ route, q }) => {
    expect(await post(`${route}?${query(q)}`)).toEqual({ status: 200, body: 'OK' });
    await untilDelivered('flood-alarm');
    const { record } = harness;
    expect(harness.flooded()).toBe(true);
    expect(record.closes).toHaveLength(1);
    expect(record.logs).toEqual([['danger', 'CRITICAL: Flood Sensor Triggered! Instantly closing the valve.', 'v_boat']]);
    expect(record.notes).toEqual([{ title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.', silent: false }]);
    expect(harness.sounding()).toBe(true);
    expect(audio.played().map((o) => o.type)).toEqual(['square', 'square']);
    harness.watch.acknowledge();
  });

  it.each([
    { what: 'no secret', q: { vid: 'v_boat', device: 'shellyflood-a1', event: 'flood.alarm' } },
    { what: 'a wrong secret', q: { vid: 'v_boat', device: 'shellyflood-a1', event: 'Leak', k: 'guess' } },
    { what: "the secret with another vessel's id", q: { vid: 'v_other', device: 'x', event: 'flood.alarm', k: SECRET } },
  ])('with $what nothing happens', async ({ q }) => {
    expect((await post(`/api/shelly?${query(q)}`)).status).toBe(200);
    await untilDelivered('shelly-local-event');
    expect(delivered.map((d) => d.event)).toEqual(['flood-alarm', 'shelly-local-event']);
    const { record } = harness;
    expect(harness.flooded()).toBe(false);
    expect([record.closes, record.logs, record.notes, audio.contexts]).toEqual([[], [], [], []]);
  });
});
