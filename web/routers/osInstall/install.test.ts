import { afterEach, describe, expect, it } from 'vitest';

import { createManualClock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { setRoutersEnvironment } from '../routersEnvironment';
import { dryRunSummaryText, flashRouterOs, probeForOs, uplinkRoleToSend, waitForRouterOs, OS_DESKTOP_ONLY } from './install';

const manifest = { profile: 'hub-lite', board: 'glinet,gl-x750', version: '1.4.2', image: 'https://r.test/os/x.bin', sha256: 'a'.repeat(64), size: 10 };
let restore: () => void = () => {};
afterEach(() => restore());

const shell = (answer: (cmd: string, args: Record<string, unknown>) => unknown, calls: { cmd: string; args: Record<string, unknown> }[] = []) => {
  restore = setRoutersEnvironment({
    common: {
      inDesktopShell: () => true,
      invoke: (async (cmd: string, args?: Record<string, unknown>) => {
        calls.push({ cmd, args: args ?? {} });
        return answer(cmd, args ?? {});
      }) as never,
    },
  });
  return calls;
};

describe('the probe and the flash', () => {
  it('needs the desktop app', async () => {
    restore = setRoutersEnvironment({ common: { inDesktopShell: () => false } });
    expect(await probeForOs('192.168.8.1', 'pw')).toEqual({ ok: false, error: OS_DESKTOP_ONLY });
  });

  it.each([
    { answer: () => 'QB_BOARD=glinet,gl-x750', want: { ok: false, error: 'The router answered, but did not say what board it is.' } },
    { answer: () => Promise.reject('Router password refused.'), want: { ok: false, error: 'Router password refused.' } },
    { answer: () => Promise.reject(null), want: { ok: false, error: 'The router could not be reached over SSH.' } },
    { answer: () => 'QB_PROBE_OK\nQB_BOARD=glinet,gl-x750', want: { ok: true, probe: { board: 'glinet,gl-x750', alreadyQbOs: false, wifiUplink: null } } },
  ])('probe %#', async ({ answer, want }) => {
    const calls = shell(answer);
    expect(await probeForOs(' 192.168.8.1 ', 'pw')).toEqual(want);
    expect(calls[0].args).toEqual({ host: '192.168.8.1', password: 'pw' });
  });

  it('a real run needs the configuration to carry; the answer needs its marker', async () => {
    const calls = shell(() => 'QB_FLASH_STARTED\nlan: 192.168.8.1/24\n');
    const req = { host: '192.168.8.1', password: 'pw', board: 'glinet,gl-x750', manifest, uplinkRole: 'wan' as const, dryRun: false, hubLiteConfig: '', readerSha256: 'b'.repeat(64) };
    expect(await flashRouterOs(req)).toEqual({ ok: false, error: 'The router has no cloud key to carry across — nothing was flashed.' });
    expect(calls).toHaveLength(0);
    expect(await flashRouterOs({ ...req, hubLiteConfig: 'DEVICE_TOKEN=t\n' })).toEqual({ ok: true, summary: 'lan: 192.168.8.1/24' });
    expect(calls[0].args).toMatchObject({ imageUrl: manifest.image, sha256: manifest.sha256, size: 10, uplinkRole: 'wan', dryRun: false, hubLiteConfig: 'DEVICE_TOKEN=t\n' });
    expect(await flashRouterOs({ ...req, dryRun: true })).toEqual({ ok: false, error: 'The router did not confirm the result — check it before trying again.' });
    expect(calls[1].args.hubLiteConfig).toBe('');
  });

  it('the uplink role and the dry-run summary', () => {
    const probe = { board: 'b', alreadyQbOs: false, wifiUplink: null };
    expect(uplinkRoleToSend(probe, 'lan')).toBe('');
    expect(uplinkRoleToSend({ ...probe, wifiUplink: { ssid: 'Marina' } }, null)).toBe('wan');
    expect(dryRunSummaryText('lan: 192.168.8.1/24\ntarball: 12 kB\netc/config/network\nap: BoatNet')).toBe(
      'Every check passed — nothing was flashed. The router would carry across: lan: 192.168.8.1/24; ap: BoatNet',
    );
  });
});

describe('waiting for the new system', () => {
  const record = { id: 'mgt_net_1', name: 'r', type: 'network_device', role: 'Connectivity', netHost: '192.168.8.1' } as DeviceRecord;
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };

  it('asks every 15 s and returns when the router answers as Quaybright OS', async () => {
    const clock = createManualClock();
    let asked = 0;
    const done = waitForRouterOs(record, clock, async () => (++asked < 3 ? { verdict: 'vendor' } : { verdict: 'quaybright', os: { version: '1.4.2' } }));
    for (let i = 0; i < 3; i++) {
      clock.advance(15_000);
      await settle();
    }
    expect(await done).toEqual({ verdict: 'quaybright', os: { version: '1.4.2' } });
    expect(asked).toBe(3);
  });

  it('gives up after 15 minutes', async () => {
    const clock = createManualClock();
    let asked = 0;
    let result: unknown = 'pending';
    void waitForRouterOs(record, clock, async () => (asked++, { verdict: 'unknown' })).then((r) => (result = r));
    for (let i = 0; i < 62; i++) {
      clock.advance(15_000);
      await settle();
    }
    expect(result).toBeNull();
    expect(asked).toBe(60);
  });
});
