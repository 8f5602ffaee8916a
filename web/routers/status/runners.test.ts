// The two background runners on a manual clock, against the fake GL.iNet (in process).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { EventLogEntry } from '../../devices/index';
import { createFakeGlinet, type FakeGlinet } from '../../../tests/fakes/glinet/index';
import { inProcessFetch } from '../../../tests/fakes/routerHttp';
import { glinetSessions } from '../drivers/glinet';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import { DataCounter, ModemReporter, shouldSendSample, type ReportField } from './modemReporter';
import { OS_DETECT_DELAY_MS, RouterOsDetector } from './osDetector';

const ID = 'mgt_net_9483c4123456';
const router = (extra: Record<string, unknown> = {}): DeviceRecord =>
  ({ id: ID, name: 'Bow router', type: 'network_device', role: 'Connectivity', netVendor: 'glinet', netHost: '192.168.8.1', netPollSec: 60, ...extra }) as DeviceRecord;

async function settle(clock: ManualClock, ms: number): Promise<void> {
  clock.advance(ms);
  for (let i = 0; i < 200; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
  for (let i = 0; i < 200; i++) await Promise.resolve();
}

describe('the send decision', () => {
  const last = { sim: 'ok', mode: 'LTE', rsrp: -95, wan: 'lte', up: true, dataMb: 10 };
  it.each([
    { next: { ...last, rsrp: -101 }, elapsed: 60_000, want: true },
    { next: { ...last, rsrp: -100 }, elapsed: 60_000, want: false },
    { next: { ...last, rsrp: -100 }, elapsed: 300_000, want: true },
    { next: { ...last, rsrp: -120 }, elapsed: 59_000, want: false },
    { next: { ...last, rsrp: undefined }, elapsed: 60_000, want: true },
    { next: { ...last, wan: 'wired' }, elapsed: 60_000, want: true },
    { next: { ...last, dataMb: 109 }, elapsed: 60_000, want: false },
    { next: { ...last, dataMb: 110 }, elapsed: 60_000, want: true },
  ])('$next after $elapsed ms', ({ next, elapsed, want }) => expect(shouldSendSample(last, next, elapsed, 300_000)).toBe(want));

  it('a counter that falls from 5 GB to 0 keeps the usage growing', () => {
    const c = new DataCounter();
    const GB = 1024 * 1_048_576;
    expect([c.add(4 * GB), c.add(5 * GB), c.add(0), c.add(GB / 2)]).toEqual([0, 1024, 1024, 1536]);
  });
});

describe('the modem reporter', () => {
  let fake: FakeGlinet;
  let clock: ManualClock;
  let restore: () => void;
  let reports: Record<string, ReportField>[];
  let log: EventLogEntry[];
  let devices: DeviceRecord[];
  let accept: boolean;

  beforeEach(() => {
    glinetSessions.clear();
    fake = createFakeGlinet();
    clock = createManualClock();
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch } });
    reports = [];
    log = [];
    devices = [router()];
    accept = true;
  });
  afterEach(() => restore());

  const start = (password: string | null = 'router-pw') => {
    const reporter = new ModemReporter({
      clock,
      devices: () => devices,
      loadCredential: async () => (password ? { password } : {}),
      report: async (_id, _event, fields) => (reports.push(fields), accept),
      log: (_id, entry) => log.push(entry),
    });
    reporter.refresh();
    return reporter;
  };

  it('sends the first reading 5 s after start, then one when the signal moves by 6 dB', async () => {
    const reporter = start();
    await settle(clock, 5000);
    expect(reports).toEqual([{ rssi: -65, rsrp: -95, rsrq: -11, sinr: 12, mode: 'LTE', carrier: 'Harbour Mobile', sim: 'ok', wan: 'lte', up: 1, dataMb: 0 }]);
    (fake.state.modem!.simcard as { signal: { rsrp: number } }).signal.rsrp = -101;
    await settle(clock, 60_000);
    expect(reports.map((r) => r.rsrp)).toEqual([-95, -101]);
    expect(log).toEqual([]);
    reporter.stop();
    await settle(clock, 120_000);
    expect(reports).toHaveLength(2);
  });

  it('logs the first failure and the recovery, not the first success nor a repeated failure', async () => {
    const reporter = start(null);
    await settle(clock, 5000);
    await settle(clock, 60_000);
    expect(log.map((e) => [e.type, e.message])).toEqual([['warning', 'Bow router: needs the router password again']]);
    reporter.stop();
    log.length = 0;
    const second = start();
    await settle(clock, 5000);
    expect(log).toEqual([]);
    fake.state.password = 'changed';
    glinetSessions.clear();
    fake.expireSessions();
    // A new crypt for the changed password: the fake checks against its own.
    const changed = createFakeGlinet({ password: 'changed' });
    restore();
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': changed.handle }) as unknown as RouterFetch } });
    await settle(clock, 60_000);
    restore();
    restore = setRoutersEnvironment({ common: { canDialLan: () => true, lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch } });
    fake.state.password = 'router-pw';
    await settle(clock, 60_000);
    expect(log.map((e) => e.type)).toEqual(['warning', 'info']);
    expect(log[1].message).toBe('Bow router: connection restored');
    second.stop();
  });

  it('rebuilds only when a router’s polling fields change', async () => {
    const reporter = start();
    await settle(clock, 5000);
    devices = [router({ name: 'Renamed' })];
    reporter.refresh();
    expect(clock.pending()).toHaveLength(1);
    devices = [router({ netPollSec: 600 })];
    reporter.refresh();
    await settle(clock, 5000);
    expect(fake.callsTo('cable', 'get_status')).toHaveLength(2);
    // The last sent reading is the page's, across rebuilds: an unchanged one waits.
    expect(reports).toHaveLength(1);
    reporter.stop();
  });
});

describe('the router OS detector', () => {
  it('corrects a GL.iNet answering as Quaybright OS once, and asks again only when its host changes', async () => {
    const clock = createManualClock();
    let devices: DeviceRecord[] = [router({ netAgentEnrolled: true })];
    const probes: string[] = [];
    const detector = new RouterOsDetector({
      clock,
      devices: () => devices,
      probe: async (r) => (probes.push(String(r.netHost)), { verdict: 'quaybright', os: { version: '1.4.2' } }),
      patch: (id, fields) => {
        devices = devices.map((d) => (d.id === id ? ({ ...d, ...fields } as DeviceRecord) : d));
        detector.schedule();
      },
    });
    detector.schedule();
    await settle(clock, OS_DETECT_DELAY_MS);
    expect(devices[0]).toMatchObject({ netVendor: 'quaybright', netFirmware: 'Quaybright OS 1.4.2' });
    await settle(clock, OS_DETECT_DELAY_MS);
    expect(probes).toEqual(['192.168.8.1']);
    devices = [{ ...devices[0], netHost: '192.168.9.1' }];
    detector.schedule();
    await settle(clock, OS_DETECT_DELAY_MS);
    expect(probes).toEqual(['192.168.8.1', '192.168.9.1']);
    detector.stop();
  });
});
