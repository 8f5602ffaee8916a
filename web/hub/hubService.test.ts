import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { HubStatus, StaleVesselResult } from './hubApi';
import {
  SERVICE_NEEDS_DESKTOP,
  actionOutcome,
  logLinesNewestFirst,
  pageBuiltServiceStatus,
  portFromField,
  readHubServiceStatus,
  reportsLine,
  staleVesselText,
  stepHeading,
  thrownOutcome,
  unpairOutcome,
} from './hubService';
import type { HubEnvironment } from './hubEnvironment';
import { hubTestPage, type HubTestPage } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => page.done());

const linuxRecord = {
  supported: false,
  installed: false,
  running: true,
  auto_start: false,
  auto_start_note: '',
  auto_start_off_blocked: '',
  start_blocked: '',
  detail: 'Managed from the macOS app.',
};

describe('readHubServiceStatus', () => {
  it.each([
    { name: 'outside the desktop shell', shell: false, answer: () => linuxRecord, want: pageBuiltServiceStatus(SERVICE_NEEDS_DESKTOP) },
    { name: 'the native record', shell: true, answer: () => linuxRecord, want: linuxRecord },
    {
      name: 'a failed call',
      shell: true,
      answer: () => {
        throw 'Command hub_service_status not found';
      },
      want: pageBuiltServiceStatus('Command hub_service_status not found'),
    },
    {
      name: 'a malformed answer',
      shell: true,
      answer: () => ({ supported: 'yes', detail: 7, running: true }),
      want: { ...pageBuiltServiceStatus(''), running: true },
    },
  ])('$name', async ({ shell, answer, want }) => {
    const asked: string[] = [];
    page.env({
      inDesktopShell: () => shell,
      invoke: (async (cmd: string) => {
        asked.push(cmd);
        return answer();
      }) as HubEnvironment['invoke'],
    });
    const got = await readHubServiceStatus();
    expect(got).toEqual(want);
    expect(Object.keys(got)).toEqual(Object.keys(linuxRecord));
    expect(asked).toEqual(shell ? ['hub_service_status'] : []);
  });
});

describe('what an action tells the user', () => {
  it.each([
    { answer: 'Hub service started.', success: undefined, want: { text: 'Hub service started.', ok: true } },
    { answer: { ok: false, error: 'No active vessel.' }, success: 'Signed.', want: { text: 'No active vessel.', ok: false } },
    { answer: { ok: false }, success: 'Signed.', want: { text: 'Something went wrong.', ok: false } },
    { answer: { ok: false, error: '' }, success: 'Signed.', want: { text: 'Something went wrong.', ok: false } },
    { answer: { ok: true, hubId: 'hub_1' }, success: 'Signed.', want: { text: 'Signed.', ok: true } },
    { answer: undefined, success: undefined, want: { text: 'Done.', ok: true } },
    { answer: null, success: '', want: { text: 'Done.', ok: true } },
  ])('%j', ({ answer, success, want }) => expect(actionOutcome(answer, success)).toEqual(want));

  it('a thrown error or sentence is a failure with its message', () => {
    expect(thrownOutcome(new Error('Could not stop the hub service: User canceled.'))).toEqual({
      text: 'Could not stop the hub service: User canceled.',
      ok: false,
    });
    expect(thrownOutcome('The hub’s background service can only be managed on macOS.')).toEqual({
      text: 'The hub’s background service can only be managed on macOS.',
      ok: false,
    });
  });
});

describe('texts', () => {
  it.each([
    ['done', 1, '✅ Step 1 — Install the background service'],
    ['locked', 2, '🔒 Step 2 — Install the background service'],
    ['unsupported', 1, '— Step 1 — Install the background service'],
    ['todo', 2, '▶ Step 2 — Install the background service'],
  ] as const)('step %s %d', (state, step, want) => expect(stepHeading(state, step, 'Install the background service')).toBe(want));

  it.each([
    { keys: 3, want: 'Reports every 30s · v2.4.0 on linux · knows 3 members' },
    { keys: 1, want: 'Reports every 30s · v2.4.0 on linux · knows 1 member' },
    {
      keys: 0,
      want: 'Reports every 30s · v2.4.0 on linux · ⚠️ has not synced this vessel’s members yet, so it will refuse everyone until it does',
    },
  ])('reports line with $keys member keys', ({ keys, want }) =>
    expect(reportsLine({ heartbeatSecs: 30, version: '2.4.0', platform: 'linux', keysSynced: keys } as HubStatus)).toBe(want));

  it('the stale-vessel text for one and for several', () => {
    expect(staleVesselText(['v_gone00001'])).toBe(
      'This device still holds hub access for a vessel that is no longer on this account (v_gone00001). If this hub is still signed to it, nothing can reach it any more — the vessel is gone, so the cloud has no key left to issue and no route to relay. Unpairing it here uses the access this device already has, and does nothing else: it only tells the hub to forget its vessel, so it can be signed again.',
    );
    expect(staleVesselText(['v_a', 'v_b'])).toMatch(
      /^This device still holds hub access for 2 vessels that are no longer on this account \(v_a, v_b\)\. If this hub is still signed to one of them, nothing/,
    );
  });

  it.each<[StaleVesselResult, string, boolean]>([
    [{ ok: true, vid: 'v_gone00001' }, 'The hub has forgotten v_gone00001 and can be signed to a vessel again.', true],
    [
      { ok: false, reason: 'no-lan' },
      'This build cannot reach the hub on the vessel’s network, and the cloud route is gone with the vessel. Use the desktop app on the hub’s own network.',
      false,
    ],
    [
      { ok: false, reason: 'no-key' },
      'This device no longer holds hub access for a deleted vessel, so there is nothing left here to unpair with.',
      false,
    ],
    [{ ok: false, reason: 'refused', detail: 'unknown key' }, 'unknown key', false],
    [
      { ok: false, reason: 'refused' },
      'The hub refused the access this device holds — unpairing needs the deleted vessel’s owner or a co-owner.',
      false,
    ],
    [
      { ok: false, reason: 'unreachable', detail: 'Couldn’t reach 127.0.0.1:8722.' },
      'No hub answered at http://127.0.0.1:8722. Check the address on the Configuration tab and that the hub is running.',
      false,
    ],
  ])('unpair %j', (result, text, ok) => expect(unpairOutcome(result, 'http://127.0.0.1:8722')).toEqual({ text, ok }));

  it('log lines: newest first, blank lines and final CRs dropped, at most 200', () => {
    expect(logLinesNewestFirst('one\r\n\r\ntwo\n   \nthree\r')).toEqual(['three', 'two', 'one']);
    expect(logLinesNewestFirst('')).toEqual([]);
    const many = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`).join('\n');
    const shown = logLinesNewestFirst(many);
    expect(shown).toHaveLength(200);
    expect([shown[0], shown[199]]).toEqual(['line 250', 'line 51']);
  });

  it.each([
    ['8800', 8800],
    [' 9000 ', 9000],
    ['', 8722],
    ['abc', 8722],
    ['Infinity', 8722],
    ['12x', 8722],
  ])('port field %j gives %d', (text, want) => expect(portFromField(text)).toBe(want));
});
