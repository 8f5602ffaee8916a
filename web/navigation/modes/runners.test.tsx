// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { activeWatchAlarms, resetQuietMode, snoozeWatchAlarm } from '../../core/alarm';
import { clearWatchMutes } from '../../core/alarm/postureSeam';
import { resetPostureSeam } from '../../core/alarm/testing/neutralNeeds';
import { recordingAudio } from '../../core/alarm/testing/recordingAudio';
import { cleanup, mountRoot } from '../../core/base/testing/dom';
import { clearGpsHeartbeat, storeGpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { writeVehicleLocation } from '../../core/store/vehicleLocation';
import { readEventLog } from '../../devices';
import { flush, positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { useAnchorWatchRunner } from './runnerHooks';
import { AnchorWatchRunner, AwayZoneRunner, type WatchAlarmPort } from './runners';
import { readAnchorTrack } from './watchSettings';

const VID = 'v_watch01';
const T0 = 1_700_000_000_000;
const CENTRE = { lat: 41.5, lon: -71.3 };
const M_PER_DEG = (Math.PI / 180) * 6_371_000;

let page: PositionTestPage;
beforeEach(() => {
  page = positionTestPage(VID, T0);
  resetPostureSeam();
  clearWatchMutes();
  clearGpsHeartbeat();
  resetQuietMode();
});
afterEach(() => page.done());

/** Stores a position `m` metres north of the centre, `s` seconds after T0. */
/** An accuracy of `sigma` metres as the 95 % radius a position carries. */
const r95 = (sigma: number) => sigma * Math.sqrt(-2 * Math.log(0.05));

function fixAt(m: number, s: number, acc = r95(3)): void {
  writeVehicleLocation({ lat: CENTRE.lat + m / M_PER_DEG, lon: CENTRE.lon, acc, ts: T0 + s * 1000, src: 'nmea' });
}
const armAnchor = (extra: Record<string, unknown> = {}, armedTs = T0) =>
  page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: 30, armedTs, src: 'nmea', ...extra }));
const armZone = (armedTs = T0) => page.storage.setItem('lt_security_zone', JSON.stringify({ ...CENTRE, radiusM: 100, armedTs, src: 'nmea' }));
const watchLog = () => readEventLog(`watch-${VID}`).map((e) => `${e.type} ${e.message}`).reverse();

function recordingPort() {
  const calls: string[] = [];
  let active: string | null = null;
  const port: WatchAlarmPort = {
    triggerAlert: (title, text) => calls.push(`alert ${title}: ${text}`),
    playSynthesizedAlarm: (sound) => calls.push(`play ${sound}`),
    setActiveAlarmSound: (next) => {
      active = next ?? null;
    },
  };
  return { port, calls, active: () => active };
}

function anchorRunner() {
  const r = recordingPort();
  const runner = new AnchorWatchRunner({ clock: page.clock, vid: () => VID, alarm: () => r.port });
  runner.start();
  /** Stores the fix and lets the runner evaluate it, as `settings_updated` would. */
  const step = (m: number, s: number, acc = r95(3)) => {
    fixAt(m, s, acc);
    runner.evaluate();
  };
  return { ...r, runner, step };
}

describe('the anchor-watch runner', () => {
  it('a drag sounds the siren and alerts once it persists; recovery logs ANCHOR HOLDING; the track follows', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(28, 1);
    // 45 m ±5: outside by more than the margin of a watch just armed (two and a half times
    // the accuracy), but not by a wide one; the third such fix in a row is the drag.
    for (let s = 2; s <= 3; s++) a.step(45, s, r95(5));
    expect(a.calls).toEqual([]);
    a.step(45, 4, r95(5));
    expect(a.calls).toEqual(['play siren', 'alert ANCHOR DRAGGING: Vessel is 45 m from the anchor point — outside the 30 m swing radius.']);
    expect(a.active()).toBe('siren');
    expect(activeWatchAlarms().map((x) => x.kind)).toEqual(['anchor']);
    // Inside by more than the accuracy: holding again on the third such fix in a row.
    a.step(24, 5, r95(5));
    a.step(24, 6, r95(5));
    expect(a.active()).toBe('siren');
    a.step(24, 7, r95(5));
    expect(a.active()).toBeNull();
    expect(activeWatchAlarms()).toEqual([]);
    expect(watchLog()).toEqual(['success ANCHOR HOLDING: back inside the 30 m swing radius (24 m from the anchor point).']);
    expect(readAnchorTrack({ armedTs: T0 }).map((p) => (p.ts - T0) / 1000)).toEqual([1, 2, 3, 4, 5, 6, 7]);
    a.runner.stop();
  });

  it('muted: the alarm is set, "(silenced)" logged and nothing sounds', () => {
    armAnchor();
    const a = anchorRunner();
    snoozeWatchAlarm('anchor', T0);
    a.step(60, 1);
    a.step(60, 2);
    expect(a.calls).toEqual([]);
    expect(watchLog()).toEqual(['danger ANCHOR DRAGGING (silenced): Vessel is 60 m from the anchor point — outside the 30 m swing radius.']);
    expect(activeWatchAlarms().map((x) => x.kind)).toEqual(['anchor']);
    a.runner.stop();
  });

  it('a re-drop clears the drag alarm and starts the rings afresh', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(60, 1);
    a.step(60, 2);
    // Re-dropped where the vessel now lies.
    armAnchor({ lat: CENTRE.lat + 60 / M_PER_DEG }, T0 + 5_000);
    a.runner.evaluate();
    expect(watchLog()).toEqual(['info Anchor re-dropped — the drag alarm is cleared.']);
    expect(a.active()).toBeNull();
    page.storage.setItem('lt_anchor_watch', '');
    a.runner.evaluate();
    expect(activeWatchAlarms()).toEqual([]);
    a.runner.stop();
  });

  it('the warning ring beeps once, and its alarm goes while the alarm ring drags', () => {
    armAnchor({ warnRadiusM: 20 });
    const a = anchorRunner();
    // 28 m: past the warning ring by more than its margin (2.5 × 3 m), inside the alarm ring.
    for (let s = 1; s <= 2; s++) a.step(28, s, r95(1));
    expect(a.calls).toEqual([]);
    a.step(28, 3, r95(1));
    expect(a.calls).toEqual(['play beep']);
    expect(watchLog()).toEqual(['warning ANCHOR WARNING: Vessel is 28 m out — past the 20 m warning ring (alarm at 30 m).']);
    expect(activeWatchAlarms().map((x) => x.kind)).toEqual(['anchor-warn']);
    a.step(29, 5, r95(1));
    expect(a.calls).toEqual(['play beep']);
    // A minute later (no vessel leaps 21 m in a second), two fixes far outside the alarm ring.
    a.step(50, 65, r95(1));
    a.step(50, 66, r95(1));
    expect(activeWatchAlarms().map((x) => x.kind)).toEqual(['anchor']);
    a.runner.stop();
  });

  it('a lost feed alerts once, and again only after an evaluation with a fix time', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(5, 1);
    page.clock.advance(11 * 60_000);
    expect(a.calls).toEqual(['alert Anchor watch: GPS feed lost: No position fix in over 10 minutes — the anchor alarm cannot see the vessel move. Check the GPS source.']);
    page.clock.advance(5 * 60_000);
    expect(a.calls).toHaveLength(1);
    a.runner.evaluate();
    page.clock.advance(60_000);
    expect(a.calls).toHaveLength(2);
    a.runner.stop();
  });

  it('a heartbeat enforcing these settings keeps the feed alive without fixes; another watch’s does not', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(5, 1);
    const beat = (sig: string) => storeGpsHeartbeat({ at: page.clock.now(), fixValid: true, unreliable: false, sig }, page.clock.now());
    for (let i = 0; i < 15; i++) {
      beat(String(T0));
      page.clock.advance(60_000);
    }
    expect(a.calls).toEqual([]);
    clearGpsHeartbeat();
    beat('12345');
    page.clock.advance(60_000);
    expect(a.calls).toHaveLength(1);
    a.runner.stop();
  });

  it('judges every live fix while armed, though the stored position changed once', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(20, 1);
    const live = (m: number, sec: number) =>
      a.runner.liveFix({ lat: CENTRE.lat + m / M_PER_DEG, lon: CENTRE.lon, acc: r95(3), ts: T0 + sec * 1000 });
    for (let sec = 2; sec <= 20; sec++) live(20 + (sec - 1) * 1.5, sec);
    // 38 m is the first fix beyond the ring by the margin (7.5 m), 41 m the third.
    expect(a.calls).toEqual(['play siren', 'alert ANCHOR DRAGGING: Vessel is 41 m from the anchor point — outside the 30 m swing radius.']);
    // The stored copy of a judged live fix is not judged again, and goes on the track.
    fixAt(20 + 19 * 1.5, 20);
    a.runner.evaluate();
    expect(a.calls.filter((c) => c.startsWith('alert'))).toHaveLength(1);
    expect(readAnchorTrack({ armedTs: T0 }).map((p) => (p.ts - T0) / 1000)).toEqual([1, 20]);
    a.runner.stop();
  });

  it('an outlier is logged once, not acted on; a burst gives one line in ten minutes', () => {
    armAnchor();
    const a = anchorRunner();
    for (let sec = 1; sec <= 30; sec++) a.step(sec % 2 ? 10 : 12, sec);
    a.step(140, 31);
    a.step(10, 32);
    a.step(-120, 33);
    a.step(12, 34);
    expect(a.calls).toEqual([]);
    expect(watchLog()).toEqual(['info GPS fix ignored: 128 m from the last one after 1 s, farther than the vessel can move.']);
    for (let sec = 35; sec <= 640; sec++) a.step(sec % 2 ? 10 : 12, sec);
    page.clock.advance(10 * 60_000);
    a.step(150, 641);
    expect(watchLog()).toHaveLength(2);
    expect(watchLog()[1]).toBe('info GPS fix ignored: 138 m from the last one after 1 s, farther than the vessel can move. 1 more ignored since the last line.');
    a.runner.stop();
  });

  it('a router repeating its cached fix is a lost feed once the fix is 10 minutes old', () => {
    armAnchor();
    const a = anchorRunner();
    a.step(5, 1);
    for (let sec = 30; sec <= 11 * 60; sec += 30) {
      page.clock.advance(30_000);
      // Stamped with this device's time at each poll: the same fix, newer every time.
      a.step(5, sec);
    }
    expect(a.calls).toEqual(['alert Anchor watch: GPS feed lost: No position fix in over 10 minutes — the anchor alarm cannot see the vessel move. Check the GPS source.']);
    page.clock.advance(5 * 60_000);
    expect(a.calls).toHaveLength(1);
    a.step(6, 17 * 60);
    page.clock.advance(60_000);
    expect(a.calls).toHaveLength(1);
    a.runner.stop();
  });

  it('ignores everything after stop', () => {
    armAnchor();
    const a = anchorRunner();
    a.runner.stop();
    fixAt(80, 1);
    a.runner.evaluate();
    page.clock.advance(30 * 60_000);
    expect(a.calls).toEqual([]);
  });
});

describe('the away-zone runner', () => {
  it('moved alarms with the siren; back inside logs success; disarm logs the off line', () => {
    armZone();
    const r = recordingPort();
    const runner = new AwayZoneRunner({ clock: page.clock, vid: () => VID, alarm: () => r.port });
    runner.start();
    fixAt(150, 1, 5);
    runner.evaluate();
    expect(r.calls).toEqual(['play siren', 'alert VESSEL MOVED: Vessel is 150 m from where it was left — outside its 100 m area.']);
    fixAt(40, 2, 5);
    runner.evaluate();
    expect(r.active()).toBeNull();
    fixAt(160, 3, 100);
    runner.evaluate();
    fixAt(170, 4, 100);
    runner.evaluate();
    page.storage.setItem('lt_security_zone', '');
    runner.evaluate();
    expect(watchLog()).toEqual([
      'success VESSEL MOVED: back inside its 100 m area (40 m from where it was left).',
      'info Away Mode off — the vessel moved alarm is cleared.',
    ]);
    runner.stop();
  });

  it('warns of a lost feed after 120 minutes from a router source', () => {
    armZone();
    const r = recordingPort();
    const runner = new AwayZoneRunner({ clock: page.clock, vid: () => VID, alarm: () => r.port });
    fixAt(5, 0);
    runner.start();
    page.clock.advance(119 * 60_000);
    expect(r.calls).toEqual([]);
    page.clock.advance(3 * 60_000);
    expect(r.calls).toEqual(['alert Away Mode: GPS feed lost: No position fix in over 120 minutes — Away Mode cannot see the vessel move. Check the GPS source.']);
    runner.stop();
  });
});

describe('useAnchorWatchRunner in the root frame', () => {
  let root: Root;
  afterEach(() => cleanup());

  function Runner({ audio }: { audio: ReturnType<typeof recordingAudio>['factory'] }) {
    useAnchorWatchRunner({ audio, clock: page.clock, notify: async () => {} });
    return null;
  }

  it('a drag from the synced settings plays the siren through the alarm engine and logs the line', async () => {
    const audio = recordingAudio();
    page.storage.setItem('lt_alarm_sound', 'siren');
    armAnchor();
    ({ root } = mountRoot());
    await act(async () => root.render(<Runner audio={audio.factory} />));
    await act(async () => {
      fixAt(70, 1);
      fixAt(71, 2);
      await flush();
    });
    expect(audio.contexts.length).toBeGreaterThan(0);
    expect(activeWatchAlarms().map((x) => x.kind)).toEqual(['anchor']);
    expect(watchLog().some((l) => l.includes('ANCHOR DRAGGING'))).toBe(true);
    // The desktop cannot watch in the background: arming says so.
    expect(watchLog()[0]).toBe('warning This device cannot watch in the background. Your anchor watch will stop when the screen turns off.');
  });
});
