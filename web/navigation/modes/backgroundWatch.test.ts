import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { applyQuietMode, resetQuietMode } from '../../core/alarm';
import type { BackgroundLocationPlugin } from '../../shell';
import { flush, positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { addPhoneGpsHolder } from '../position/sources';
import { FOREVER_MS, createAnchorNativeSide, lockedAlarmNotice } from './backgroundWatch';
import { readAnchorWatch } from './watchSettings';

const VID = 'v_bg01';
const T0 = 1_700_000_000_000;

/** A stand-in for the phone apps' plug-in that records every call and answers as told. */
function fakePlugin() {
  const calls: Array<[string, unknown]> = [];
  const answers = {
    start: { authorization: 'always' } as unknown,
    status: null as unknown,
    cloudReportFails: false,
  };
  const plugin: BackgroundLocationPlugin = {
    start: async (o) => (calls.push(['start', o]), answers.start as { authorization?: string }),
    stop: async () => void calls.push(['stop', null]),
    addListener: (async (event: string) => (calls.push(['listen', event]), { remove: () => void calls.push(['unlisten', event]) })) as BackgroundLocationPlugin['addListener'],
    configureCloudReport: async (s) => {
      calls.push(['report', s]);
      if (answers.cloudReportFails) throw new Error('plug-in busy');
      return { configured: true };
    },
    configureAnchorAlarm: async (s) => void calls.push(['alarm', s]),
    anchorAlarmStatus: async () => answers.status,
    anchorAlarmPermission: async (o) => (calls.push(['permission', o]), { display: 'granted', canWake: true, critical: false }),
    anchorFeedLostWarned: async () => void calls.push(['feedLostWarned', null]),
  };
  return { plugin, calls, answers, of: (name: string) => calls.filter((c) => c[0] === name).map((c) => c[1]) };
}

let page: PositionTestPage;
beforeEach(() => {
  page = positionTestPage(VID, T0);
  resetQuietMode();
  page.storage.setItem('lt_anchor_watch', JSON.stringify({ lat: 41.5, lon: -71.3, radiusM: 40, warnRadiusM: 25, armedTs: T0, src: 'phone' }));
});
afterEach(() => {
  resetQuietMode();
  page.done();
});

function side(platform: 'ios' | 'android' = 'ios') {
  const f = fakePlugin();
  const handovers: number[] = [];
  const native = createAnchorNativeSide({ handover: (t) => handovers.push(t), plugin: () => ({ plugin: f.plugin, platform }) });
  return { f, native, handovers };
}

describe('the background watch on a phone', () => {
  it('arming starts the watch once with its listeners and asks for the alarm permission', async () => {
    const { f, native } = side();
    native.armedChanged(readAnchorWatch());
    await flush();
    expect(f.of('start')).toEqual([{ minDistanceM: 5, heartbeatMs: 60_000 }]);
    expect(f.of('listen')).toEqual(['location', 'anchorAlarmHandover']);
    expect(f.of('permission')).toEqual([{ prompt: true }]);
    expect(lockedAlarmNotice()?.text).toMatch(/^With the phone on silent/);
    native.armedChanged(null);
    await flush();
    expect(f.of('stop')).toHaveLength(1);
    expect(f.of('unlisten')).toEqual(['location', 'anchorAlarmHandover']);
  });

  it.each([
    { name: 'the native side owns it', status: { armedTs: T0, nativeOwns: true, dragging: true, raised: false }, want: { raised: true, nativeOwns: true } },
    { name: 'raised while dragging', status: { armedTs: T0, nativeOwns: false, dragging: true, raised: true }, want: { raised: true, nativeOwns: false } },
    { name: 'another watch', status: { armedTs: T0 - 1, nativeOwns: true, dragging: true, raised: true }, want: { raised: false, nativeOwns: false } },
    { name: 'no status', status: null, want: { raised: false, nativeOwns: false } },
  ])('who sounds the drag: $name', async ({ status, want }) => {
    const { f, native } = side();
    f.answers.status = status;
    expect(await native.nativeRaisedDrag(T0)).toEqual(want);
  });

  it.each([
    { name: 'no status: alert', status: null, want: 'alert' },
    { name: 'not lost on the phone: clear', status: { armedTs: T0, feedLost: false }, want: 'clear' },
    { name: 'lost and raised there: native', status: { armedTs: T0, feedLost: true, feedLostRaised: true }, want: 'native' },
    { name: 'lost, not raised: alert', status: { armedTs: T0, feedLost: true }, want: 'alert' },
    { name: 'no boolean: alert', status: { armedTs: T0, feedLost: 'yes' }, want: 'alert' },
  ])('feed lost: $name', async ({ status, want }) => {
    const { f, native } = side();
    f.answers.status = status;
    expect(await native.feedLost(T0)).toBe(want);
  });

  it('sends the cloud report settings only when they change, and again after an error', async () => {
    const { f, native } = side();
    addPhoneGpsHolder('anchor', VID);
    native.update();
    native.update();
    await flush();
    const sent = f.of('report') as Array<Record<string, unknown>>;
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ moveM: 25, minMs: 30_000, heartbeatMs: 120_000 });
    expect(String(sent[0].url)).toMatch(/\/api\/shelly\?vid=v_bg01&device=phone_inst_[a-z0-9]{12}&event=gps\.measurement&k=$/);
    f.answers.cloudReportFails = true;
    page.storage.setItem('sh_webhook_secret', 'wh_x');
    native.update();
    await flush();
    f.answers.cloudReportFails = false;
    native.update();
    await flush();
    expect(f.of('report')).toHaveLength(3);
    native.update();
    await flush();
    expect(f.of('report')).toHaveLength(3);
    expect(f.of('alarm')).toHaveLength(1);
  });

  it('quiet mode gives every mute end the largest time value', async () => {
    const { f, native } = side();
    applyQuietMode('all');
    native.update();
    await flush();
    expect(f.of('alarm')[0]).toMatchObject({ armedTs: T0, radiusM: 40, warnRadiusM: 25, muteUntil: FOREVER_MS, warnMuteUntil: FOREVER_MS, feedMuteUntil: FOREVER_MS, dragTitle: 'ANCHOR DRAGGING' });
  });
});

describe('the desktop', () => {
  it('has no plug-in: arming logs the unsupported warning and there is no notice', async () => {
    const native = createAnchorNativeSide({ handover: () => {}, plugin: () => null });
    native.armedChanged(readAnchorWatch());
    native.update();
    expect(await native.nativeRaisedDrag(T0)).toEqual({ raised: false, nativeOwns: false });
    expect(lockedAlarmNotice(null, null)).toBeNull();
    expect(JSON.parse(page.storage.getItem(`lt_event_log_watch-${VID}`) ?? '[]')[0].message).toBe(
      'This device cannot watch in the background. Your anchor watch will stop when the screen turns off.',
    );
  });
});
