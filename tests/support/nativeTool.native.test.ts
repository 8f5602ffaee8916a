// The serving native tool as the page tests use it: calls in one process answered by their
// own ids whatever order they finish in, the receiver's events on the same stream, and an
// end that answers what is still running and leaves no process behind.
import { createServer, request, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { serveNative, stopNativeProcesses, type NativeServer } from './nativeTool';

let device: Server;
let devicePort = 0;
const events: { event: string; payload: unknown }[] = [];
let server: NativeServer;

beforeAll(async () => {
  // A device that answers /slow after 400 ms and anything else at once.
  device = createServer((req, res) => {
    const answer = () => res.end(`answer of ${req.url}`);
    if (req.url === '/slow') setTimeout(answer, 400);
    else answer();
  });
  await new Promise<void>((r) => device.listen(0, '127.0.0.1', r));
  devicePort = (device.address() as { port: number }).port;
  server = serveNative((event, payload) => events.push({ event, payload }), { webhooks: {} });
  await server.ready;
});
afterAll(async () => {
  await stopNativeProcesses();
  await new Promise((r) => device?.close(r));
});

const get = (path: string) =>
  server.call('lan_http_request', { url: `http://127.0.0.1:${devicePort}${path}`, method: 'GET', headers: null, body: null, timeoutMs: 5000 });

describe('qb-invoke --serve through the test support', () => {
  it('answers each call with its own result, though the later one finishes first', async () => {
    const finished: string[] = [];
    const slow = get('/slow').then((r) => (finished.push('slow'), r));
    const quick = get('/quick').then((r) => (finished.push('quick'), r));
    expect(await Promise.all([slow, quick])).toMatchObject([
      { status: 200, body: 'answer of /slow' },
      { status: 200, body: 'answer of /quick' },
    ]);
    expect(finished).toEqual(['quick', 'slow']);
  });

  it('rejects a refused call with the native sentence and goes on serving', async () => {
    await expect(server.call('lan_http_request', { url: 'http://8.8.8.8/', method: 'GET' })).rejects.toMatch(/8\.8\.8\.8/);
    await expect(server.call('no_such_command')).rejects.toMatch(/no_such_command/);
    expect(await server.call('local_ipv4s')).toEqual(expect.any(Array));
  });

  it("hands on the receiver's events from the same process", async () => {
    const status = await new Promise<number>((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: server.port, path: '/api/webhook/flood?vid=v_boat&k=s', method: 'POST' }, (res) => {
        res.resume();
        res.on('end', () => resolve(res.statusCode ?? 0));
      });
      req.on('error', reject);
      req.end('{}');
    });
    expect(status).toBe(200);
    const deadline = Date.now() + 5000;
    while (!events.some((e) => e.event === 'flood-alarm') && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    expect(events.find((e) => e.event === 'flood-alarm')?.payload).toMatchObject({ vid: 'v_boat' });
  });

  it('at its end answers the call still running, then the process is gone', async () => {
    const running = get('/slow');
    await server.stop();
    expect(await running).toMatchObject({ body: 'answer of /slow' });
    expect(server.child.exitCode).toBe(0);
    await expect(server.call('local_ipv4s')).rejects.toBe('qb-invoke --serve has ended');
  });
});
