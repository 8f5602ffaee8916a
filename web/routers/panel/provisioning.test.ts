import { afterEach, describe, expect, it } from 'vitest';

import { setRoutersEnvironment } from '../routersEnvironment';
import { chooseGpsDevice, forgetRouterIdentity, setUpUsbGps, listSerialPorts, putAgentKey } from './provisioning';

let restore: () => void = () => {};
afterEach(() => restore());

describe('the provisioning callers', () => {
  it('refuse outside the desktop shell and without an address or password, before any call', async () => {
    const calls: string[] = [];
    restore = setRoutersEnvironment({ common: { inDesktopShell: () => false, invoke: async (c) => void calls.push(c) as never } });
    expect(await putAgentKey('192.168.8.1', 'pw', 'X=1')).toEqual({ ok: false, error: 'Putting the key on the router needs the desktop app.' });
    expect(await listSerialPorts('192.168.8.1', 'pw')).toEqual({
      ok: false,
      error: 'Listing serial devices needs the desktop app and the router password.',
    });
    restore();
    restore = setRoutersEnvironment({ common: { inDesktopShell: () => true, invoke: async (c) => void calls.push(c) as never } });
    expect(await setUpUsbGps(' ', 'pw', { force: false })).toEqual({ ok: false, error: 'This router has no saved address.' });
    expect(await chooseGpsDevice('192.168.8.1', '', null)).toEqual({ ok: false, error: "The router's admin password is needed." });
    expect(calls).toEqual([]);
  });

  it.each([
    [new Error('Host key changed.'), { ok: false, error: 'Host key changed.' }],
    [{}, { ok: false, error: 'The USB GPS setup failed.' }],
  ])('a failure shows its text, or the fall-back sentence', async (thrown, answer) => {
    restore = setRoutersEnvironment({
      common: {
        inDesktopShell: () => true,
        invoke: async () => {
          throw thrown;
        },
      },
    });
    expect(await setUpUsbGps('192.168.8.1', 'pw', { force: true })).toEqual(answer);
  });

  it('sends the arguments the commands take', async () => {
    const calls: [string, unknown][] = [];
    restore = setRoutersEnvironment({
      common: {
        inDesktopShell: () => true,
        invoke: async <T,>(c: string, a?: Record<string, unknown>) => {
          calls.push([c, a]);
          return 'done' as T;
        },
      },
    });
    expect(await chooseGpsDevice('192.168.8.1', 'pw', '/dev/ttyACM0')).toEqual({ ok: true, output: 'done' });
    expect(await setUpUsbGps('192.168.8.1', 'pw', { force: true })).toEqual({ ok: true, output: 'done' });
    expect(calls).toEqual([
      ['set_hub_lite_gps_device', { host: '192.168.8.1', password: 'pw', device: '/dev/ttyACM0' }],
      ['setup_usb_gps', { host: '192.168.8.1', password: 'pw', force: true }],
    ]);
  });

  it.each([
    { name: 'outside the desktop app', desktop: false, host: '192.168.8.1', answer: undefined, want: { ok: false, error: 'Forgetting the router’s identity needs the desktop app.' }, sent: [] },
    { name: 'without an address', desktop: true, host: ' ', answer: undefined, want: { ok: false, error: 'This router has no saved address.' }, sent: [] },
    { name: 'a remembered identity', desktop: true, host: ' 192.168.8.1', answer: true, want: { ok: true, forgotten: true }, sent: [{ host: '192.168.8.1', port: null }] },
    { name: 'none remembered', desktop: true, host: '192.168.8.1', answer: false, want: { ok: true, forgotten: false }, sent: [{ host: '192.168.8.1', port: null }] },
    { name: 'a refusal', desktop: true, host: '192.168.8.1', answer: new Error('8.8.8.8 is not a LAN address'), want: { ok: false, error: '8.8.8.8 is not a LAN address' }, sent: [{ host: '192.168.8.1', port: null }] },
  ])('forgetting a router’s identity: $name', async ({ desktop, host, answer, want, sent }) => {
    const calls: unknown[] = [];
    restore = setRoutersEnvironment({
      common: {
        inDesktopShell: () => desktop,
        invoke: async <T,>(c: string, a?: Record<string, unknown>) => {
          expect(c).toBe('forget_router_host_key');
          calls.push(a);
          if (answer instanceof Error) throw answer;
          return answer as T;
        },
      },
    });
    expect(await forgetRouterIdentity(host)).toEqual(want);
    expect(calls).toEqual(sent);
  });
});
