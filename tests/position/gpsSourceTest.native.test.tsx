// @vitest-environment jsdom
// "🧪 Test" on an NMEA source in the Add GPS Source dialog, inside a private network
// namespace: the dialog's own readers in a fake desktop shell whose read_nmea is the real
// native command (served by qb-invoke), against the NMEA stand-in on loopback.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { RECORDED_LOG, startFakeNmea, type FakeNmea } from '../fakes/nmea/index';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { AddGpsSourceDialog } from '../../web/navigation/screens';
import { WAIT_LIMIT_MS } from '../limits';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let native: NativeServer;
const ipc = new FakeShellIpc();
let nmea: FakeNmea;

beforeAll(async () => {
  native = serveNative((event, payload) => ipc.emit(event, payload));
  await native.ready;
  ipc.handle('read_nmea', (args) => native.call('read_nmea', args));
  nmea = await startFakeNmea({ transport: 'tcp', pace: 'lines', intervalMs: 40 });
});
afterAll(async () => {
  await nmea?.close();
  await stopNativeProcesses();
});

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  setWebStorage(new MemoryStorage());
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
});

const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent?.includes(label)) as HTMLButtonElement | undefined;
function type(label: string, value: string) {
  const el = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))?.querySelector('input') as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function until(ok: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!ok()) {
    if (Date.now() > deadline) throw new Error(`waited in vain for ${what}: ${host.textContent}`);
    await act(() => new Promise((r) => setTimeout(r, 50)));
  }
}

describe('"🧪 Test" on an NMEA source', () => {
  it.each([
    // The recorded log sends a GGA beside each RMC: its HDOP gives the fix's accuracy.
    { name: 'the stand-in’s sentences give the fix', payload: null, want: /^✓ Fix acquired: 59\.90\d\d° N, 10\.73\d\d° E \(±\d+ m\)$/ },
    {
      name: 'sentences without a position say so',
      payload: Buffer.from('$GPGSA,A,3,02,05,09,12,15,18,21,25,,,,,1.6,0.9,1.3*3A\r\n'),
      want: /^Connected, but no valid position sentence \(RMC\/GGA\) arrived — is the source actually sending NMEA 0183\?$/,
    },
  ])('$name', async ({ payload, want }) => {
    if (payload) nmea.setPayload(payload);
    try {
      await act(async () => root.render(<AddGpsSourceDialog onClose={() => {}} lanReach />));
      await act(async () => button('NMEA 0183')!.click());
      type('Source address', '127.0.0.1');
      type('Port', String(nmea.port));
      await act(async () => button('🧪 Test')!.click());
      await until(() => resultText() !== undefined, 'the test result');
      expect(resultText()).toMatch(want);
    } finally {
      if (payload) nmea.setPayload(RECORDED_LOG);
    }
  });
});

/** The line under "🧪 Test" once the test has ended (the button reads "Testing…" meanwhile). */
function resultText(): string | undefined {
  const next = button('🧪 Test')?.nextElementSibling;
  return next?.tagName === 'P' ? (next.textContent ?? '') : undefined;
}
