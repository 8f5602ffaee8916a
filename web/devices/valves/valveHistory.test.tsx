// @vitest-environment jsdom
// A valve's usage history and event log with the fake cloud over loopback: the month
// documents are merged in when the card mounts, every change is rolled up 10 s after the
// last one (never for the demo vessel), and a reset deletes the cloud's copies.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { cloudAs } from '../../../tests/fakes/cloud/configTestKit';
import { VALVE, VALVE_RECORD, VID, valveTestPage, type ValveTestPage } from '../testing/valveTestKit';
import { hourKey, rollupMonths } from './usageHistory';
import { resetUsageHistory, useValveHistory, type UseValveHistoryResult } from './useValveHistory';
import { cleanup, mountRoot, until as waitUntil } from '../../core/base/testing/dom';

const UID = 'owner-history';
let cloud: FakeCloud;
let page: ValveTestPage;
let root: Root;
let latest: UseValveHistoryResult;

beforeAll(async () => {
  cloud = await startFakeCloud();
});
afterAll(() => cloud.close());

beforeEach(() => {
  cloud.state.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  page = valveTestPage();
  page.env({ cloudOptions: () => cloudAs(cloud, UID) });
  ({ root } = mountRoot());
});
afterEach(() => {
  cleanup();
  page.done();
});

function Harness() {
  latest = useValveHistory(VALVE, VALVE_RECORD.id);
  return null;
}
const until = (check: () => boolean, what: string) => waitUntil(check, what, { every: 20 });

const docPath = (month: string) => `vehicles/${VID}/history/${VALVE}_${month}`;

describe('where the card keeps its records', () => {
  it('keeps the log under the device id, and moves a list left under the valve key there once', async () => {
    page.storage.setItem(`lt_event_log_${VALVE}`, JSON.stringify([{ ts: 5, type: 'warning', message: 'Kept under the valve key' }]));
    page.storage.setItem(`lt_event_log_${VALVE_RECORD.id}`, JSON.stringify([{ ts: 9, type: 'info', message: 'Kept under the device id' }]));
    await act(async () => root.render(<Harness />));
    expect(latest.logs.map((e) => e.message)).toEqual(['Kept under the device id', 'Kept under the valve key']);
    expect(page.storage.getItem(`lt_event_log_${VALVE}`)).toBeNull();

    page.clock.advance(1000);
    await act(async () => latest.addLog('danger', 'Flood'));
    const stored = JSON.parse(page.storage.getItem(`lt_event_log_${VALVE_RECORD.id}`)!) as { message: string }[];
    expect(stored.map((e) => e.message)).toEqual(['Flood', 'Kept under the device id', 'Kept under the valve key']);
    expect(page.storage.getItem(`lt_event_log_${VALVE}`)).toBeNull();
  });

  it('a valve seen for the first time starts its log under the device id', async () => {
    await act(async () => root.render(<Harness />));
    expect(JSON.parse(page.storage.getItem(`lt_event_log_${VALVE_RECORD.id}`)!)).toEqual([
      { ts: page.clock.now(), type: 'info', message: 'Quaybright dashboard initialized.' },
    ]);
    expect(page.storage.getItem(`lt_event_log_${VALVE}`)).toBeNull();
  });

  it('a mounted card shows the emptied history after a reset', async () => {
    const thisHour = hourKey(page.clock.now());
    page.storage.setItem(`lt_usage_history_${VALVE}`, JSON.stringify({ [thisHour]: 5 }));
    page.storage.setItem(`lt_usage_scale_l_${VALVE}`, '1');
    await act(async () => root.render(<Harness />));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(latest.usageHistory).toEqual({ [thisHour]: 5 });
    await act(async () => void (await resetUsageHistory(VALVE)));
    expect(latest.usageHistory).toEqual({});
  });
});

describe('the usage history and the cloud', () => {
  it('merges the two months’ documents by the larger value per hour, and their events into the log', async () => {
    const now = page.clock.now();
    const [prev, current] = rollupMonths(now);
    const thisHour = hourKey(now);
    page.storage.setItem(`lt_usage_history_${VALVE}`, JSON.stringify({ [thisHour]: 5 }));
    page.storage.setItem(`lt_usage_scale_l_${VALVE}`, '1');
    cloud.setDoc(docPath(current), { usageL: { [thisHour]: 3, [`${current}-01T00:00:00.000Z`]: 7 }, events: { [String(now - 1000)]: { type: 'warning', message: 'From the other phone' } } });
    cloud.setDoc(docPath(prev), { usage: { [`${prev}-02T00:00:00.000Z`]: 2500 } });
    await act(async () => root.render(<Harness />));
    await until(() => Object.keys(latest.usageHistory).length === 3, 'the merge');
    expect(latest.usageHistory).toEqual({ [thisHour]: 5, [`${current}-01T00:00:00.000Z`]: 7, [`${prev}-02T00:00:00.000Z`]: 2.5 });
    expect(latest.logs.map((e) => e.message)).toEqual(['Quaybright dashboard initialized.', 'From the other phone']);
  });

  it('rolls up 10 s after the last change, one document per month', async () => {
    await act(async () => root.render(<Harness />));
    // Entries are keyed by their time in the cloud's document: this one a second after the first.
    page.clock.advance(1000);
    await act(async () => {
      latest.addUsage(1.5, page.clock.now());
      latest.addLog('success', 'Target volume limit reached. Sending software-enforced stop command.');
    });
    await act(() => page.advance(9_000, 1000));
    expect(cloud.state.requests.filter((r) => r.path === '/api/history/rollup')).toHaveLength(0);
    await act(() => page.advance(1_000));
    const [, current] = rollupMonths(page.clock.now());
    await until(() => cloud.getDoc(docPath(current)) !== undefined, 'the roll-up');
    expect(cloud.getDoc(docPath(current))).toMatchObject({
      usageL: { [hourKey(page.clock.now())]: 1.5 },
      events: { [String(page.clock.now() - 10_000)]: { type: 'success', message: 'Target volume limit reached. Sending software-enforced stop command.' } },
    });
    await until(() => cloud.state.requests.filter((r) => r.path === '/api/history/rollup').length === 2, 'both months');
  });

  it('never rolls up the demo vessel', async () => {
    page.env({ isDemoVessel: () => true });
    await act(async () => root.render(<Harness />));
    await act(async () => latest.addUsage(2, page.clock.now()));
    await act(() => page.advance(11_000, 1000));
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(cloud.state.requests.filter((r) => r.path === '/api/history/rollup')).toHaveLength(0);
  });

  it('a reset removes the local history and the cloud’s months', async () => {
    const [prev, current] = rollupMonths(page.clock.now());
    cloud.setDoc(docPath(prev), { usageL: {} });
    cloud.setDoc(docPath(current), { usageL: {} });
    cloud.setDoc(`vehicles/${VID}/history/OTHER_${current}`, { usageL: {} });
    page.storage.setItem(`lt_usage_history_${VALVE}`, '{"x":1}');
    expect(await resetUsageHistory(VALVE)).toEqual({ ok: true, cloudDocsDeleted: 2 });
    expect(page.storage.getItem(`lt_usage_history_${VALVE}`)).toBeNull();
    expect(cloud.getDoc(`vehicles/${VID}/history/OTHER_${current}`)).toBeDefined();
    cloud.setDoc(`vehicles/${VID}`, { owner: 'someone-else', allowedUsers: ['someone-else', UID], members: { [UID]: { role: 'control' } } });
    expect(await resetUsageHistory(VALVE)).toMatchObject({ ok: false, cloudDocsDeleted: 0, error: expect.any(String) });
  });
});
