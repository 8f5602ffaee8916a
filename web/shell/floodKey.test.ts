import { afterEach, describe, expect, it, vi } from 'vitest';
import { floodKeyOf, shareFloodKey } from './floodKey';
import { FakeShellIpc, shellWindow } from './testing/fakeShellIpc';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// The same vector the native side checks (tests/core/flood_keys_test.cpp), made by an
// independent HMAC-SHA256: both halves agree on the key's form.
const HARBOUR_KEY = '753fc52679248e4060b9109154dfd3fcc739aa07ddffdf03732645365b3d2068';

describe('the flood key handed to the shell', () => {
  it('is the HMAC of the vessel id under the secret, never the secret', async () => {
    expect(await floodKeyOf('v_harbour01', 'wh_harbour_light_local')).toBe(HARBOUR_KEY);
    expect(await floodKeyOf('v_harbour02', 'wh_harbour_light_local')).not.toBe(HARBOUR_KEY);
    expect(await floodKeyOf('v_harbour01', '')).toBe('');
  });

  it('goes once per change, "" when the secret is gone, and nowhere outside the shell', async () => {
    await shareFloodKey('v_outside', 'wh_x'); // no shell: nothing to call, nothing thrown
    const ipc = new FakeShellIpc().handle('plugin:event|flood_key', () => null);
    vi.stubGlobal('window', shellWindow(ipc));
    await shareFloodKey('v_harbour01', 'wh_harbour_light_local');
    await shareFloodKey('v_harbour01', 'wh_harbour_light_local');
    await shareFloodKey('v_harbour01', '');
    expect(ipc.callsOf('plugin:event|flood_key').map((c) => c.args)).toEqual([
      { vid: 'v_harbour01', key: HARBOUR_KEY },
      { vid: 'v_harbour01', key: '' },
    ]);
    expect(JSON.stringify(ipc.calls)).not.toContain('wh_harbour_light_local');
  });

  it('is asked again after the shell refused it, and the refusal stays quiet about the secret', async () => {
    let refuse = true;
    const ipc = new FakeShellIpc().handle('plugin:event|flood_key', () => {
      if (refuse) throw 'no';
      return null;
    });
    vi.stubGlobal('window', shellWindow(ipc));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await shareFloodKey('v_retry', 'wh_retry_secret');
    refuse = false;
    await shareFloodKey('v_retry', 'wh_retry_secret');
    expect(ipc.callsOf('plugin:event|flood_key')).toHaveLength(2);
    expect(JSON.stringify(warn.mock.calls)).not.toContain('wh_retry_secret');
  });
});
