// @vitest-environment jsdom
// The Shelly client through the page's LAN fetch and the real `lan_http_request`, against
// the fake device on loopback: digest authentication in each form a device uses, the one
// retry, hooks written over the wire, and the native guard's and transport's sentences.
// One serving qb-invoke answers every call: a process per request made a hook write (a
// dozen requests) take tens of seconds on a busy machine.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { startFakeShelly, type ChallengeStyle, type FakeShelly } from '../fakes/shelly/index';
import { setShellyHooksLocal, SHELLY_TEXTS, shellyHookUrl, shellyRpc, shellyRpcAt } from '../../web/devices';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';

let native: NativeServer;
const ipc = new FakeShellIpc().handle('lan_http_request', (args) => native.call('lan_http_request', args));
beforeAll(async () => {
  native = serveNative();
  await native.ready;
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  await stopNativeProcesses();
});

let device: FakeShelly | null = null;
afterEach(async () => {
  await device?.close();
  device = null;
});

describe('Shelly RPC over the native LAN request', () => {
  it.each<{ challenge: ChallengeStyle; unquotedNonce: boolean }>([
    { challenge: 'both', unquotedNonce: false },
    { challenge: 'header', unquotedNonce: true },
    { challenge: 'body', unquotedNonce: false },
  ])('authenticates against a $challenge challenge in exactly two requests', async (style) => {
    device = await startFakeShelly({ password: 'dev-pass', ...style });
    const status = await shellyRpc(device.address, 'Shelly.GetStatus', {}, 'dev-pass');
    expect(status).toMatchObject({ wifi: { rssi: -58 } });
    expect(device.requests.map((r) => [r.id, r.authenticated])).toEqual([[1, false], [2, true]]);
    expect(device.requests[0].headers['content-type']).toBe('application/json');
    expect(ipc.callsOf('lan_http_request').at(-1)?.args).toMatchObject({ url: `http://${device.address}/rpc`, method: 'POST' });
  });

  it('gives up after the second refusal with the wrong-password sentence', async () => {
    device = await startFakeShelly({ password: 'dev-pass', challenge: 'header', unquotedNonce: true });
    await expect(shellyRpc(device.address, 'Shelly.GetStatus', {}, 'not-it')).rejects.toThrow(SHELLY_TEXTS.authFailed);
    expect(device.requests).toHaveLength(2);
  });

  it('writes the local hooks over the wire, dropping the old receiver address', async () => {
    device = await startFakeShelly({
      password: 'dev-pass',
      supportedEvents: ['flood.alarm', 'sys.reboot'],
      status: { 'flood:0': { alarm: false } },
      hooks: [{ cid: 0, enable: true, event: 'flood.alarm', name: '', urls: ['http://127.0.0.8:3030/api/shelly?event=flood.alarm', 'http://127.0.0.9:8123/ha'] }],
    });
    const rpc = shellyRpcAt(device.address, 'dev-pass');
    expect(await setShellyHooksLocal(rpc, 'http://127.0.0.1:3030', 'v_boat', device.device.id, 'http://127.0.0.8:3030', 's3')).toEqual(['flood.alarm']);
    expect(device.device.hooks[0].urls).toEqual([
      shellyHookUrl('local', 'http://127.0.0.1:3030', 'v_boat', device.device.id, 'flood.alarm', 's3'),
      'http://127.0.0.9:8123/ha',
    ]);
  });

  it('reads a device that does not answer as one sentence naming its address', async () => {
    device = await startFakeShelly();
    const address = device.address;
    await device.close();
    device = null;
    await expect(shellyRpc(address, 'Shelly.GetStatus', {}, '')).rejects.toThrow(`Couldn’t reach ${address}.`);
  });

  it('is refused by the native guard for an address off the LAN, before any connection', async () => {
    await expect(shellyRpc('8.8.8.8', 'Shelly.GetStatus', {}, '')).rejects.toThrow('8.8.8.8 is not a LAN address — refusing to dial');
  });
});
