// @vitest-environment jsdom
// The watch screens over the page's real ports: the stored watches, the position record, the
// vessel's sources, the watch alarms and mutes and the postures, with the anchor runner
// sounding from the same storage. The map cannot start in jsdom and shows its failure text.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { resetQuietMode } from '../../core/alarm';
import { clearWatchMutes } from '../../core/alarm/postureSeam';
import { resetPostureSeam } from '../../core/alarm/testing/neutralNeeds';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { clearGpsHeartbeat, storeGpsHeartbeat } from '../../core/store/gpsLiveFeed';
import { writeVehicleLocation, type PositionSourceKind } from '../../core/store/vehicleLocation';
import { watchSig } from '../modes/feedHealth';
import { AnchorWatchRunner, type WatchAlarmPort } from '../modes/runners';
import { addPhoneGpsHolder, isPhoneGpsHeldBy } from '../position/sources';
import { AnchorWatchScreen } from './AnchorWatchScreen';
import { AwayScreen } from './AwayScreen';
import { AnchorAlarmCard } from './watchCards';
import { positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { createWatchPorts } from './appWatchPorts';
import { button, cleanup, mountRoot, text } from '../../core/base/testing/dom';

const VID = 'v_watchport1';
const T0 = 1_700_000_000_000;
const CENTRE = { lat: 41.5, lon: -71.3 };
const M_PER_DEG = (Math.PI / 180) * 6_371_000;
const NMEA_SOURCE = { id: 'gps_nmea1', type: 'gps_source', role: 'GPS', name: 'Chartplotter', enabled: true, gpsSource: 'nmea', gpsMode: 'listen' };

let page: PositionTestPage;
let host: HTMLElement;
let root: Root;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  // The map's renderer cannot start here; it says so on the console and in its card.
  vi.spyOn(console, 'error').mockImplementation(() => {});
  page = positionTestPage(VID, T0);
  resetPostureSeam();
  clearWatchMutes();
  clearGpsHeartbeat();
  resetQuietMode();
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  page.done();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const withSource = () => page.storage.setItem('lt_devices', JSON.stringify([NMEA_SOURCE]));
/** Stores a fix `m` metres north of the centre, `s` seconds after T0. */
const fixAt = (m: number, s = 0, src: PositionSourceKind = 'nmea', acc = 3) =>
  act(() => writeVehicleLocation({ lat: CENTRE.lat + m / M_PER_DEG, lon: CENTRE.lon, acc, ts: T0 + s * 1000, src }));
const stored = (key: string) => {
  const raw = page.storage.getItem(key);
  return raw ? (JSON.parse(raw) as Record<string, unknown>) : null;
};
const buttonNamed = (name: string) => button(name, { match: 'includes', aria: true });
function click(name: string) {
  const b = buttonNamed(name);
  if (!b) throw new Error(`no button "${name}" in: ${text()}`);
  act(() => b.click());
}
/** Time passes on the page's clock and the screens' timers alike. */
const pass = (ms: number) =>
  act(() => {
    page.clock.advance(ms);
    vi.advanceTimersByTime(ms);
  });
const chip = () => host.querySelector('.watch-chip')?.textContent;
const stat = (name: string) => {
  const dt = [...host.querySelectorAll('dt')].find((d) => d.textContent === name);
  return dt?.nextElementSibling as HTMLElement | undefined;
};

/** The anchor runner, evaluating on the page's events as the root frame mounts it. */
function mountRunner() {
  const sounds: string[] = [];
  const port: WatchAlarmPort = {
    triggerAlert: (title) => sounds.push(`alert ${title}`),
    playSynthesizedAlarm: (s) => sounds.push(`play ${s}`),
    setActiveAlarmSound: (s) => sounds.push(`active ${s ?? 'none'}`),
  };
  const runner = new AnchorWatchRunner({ clock: page.clock, vid: () => VID, alarm: () => port });
  runner.start();
  const offs = [
    onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => runner.evaluate()),
    onWindowEvent(WINDOW_EVENTS.watchAlarmChanged, () => runner.watchAlarmChanged()),
  ];
  return {
    sounds,
    stop: () => {
      offs.forEach((off) => off());
      runner.stop();
    },
  };
}

describe('the Anchor Watch screen over the real watch', () => {
  it('arms from the live fix, drags, is silenced through the real mute, and disarms on the second tap', () => {
    withSource();
    fixAt(0);
    const runner = mountRunner();
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    expect(chip()).toBe('Off');
    expect(text()).toContain('Arms from NMEA (±3 m)');

    click('⚓ Drop anchor & arm');
    expect(stored('lt_anchor_watch')).toEqual({ ...CENTRE, lat: expect.closeTo(CENTRE.lat, 9), radiusM: 30, armedTs: T0, src: 'nmea' });
    expect(chip()).toBe('Holding');
    expect(stat('Source')?.textContent).toBe('NMEA');

    pass(5_000);
    // A jump far out, faster than an anchored vessel can move, is held back (multipath moves
    // fixes so); the screen says it is checking and offers no Silence. Fixes that stay out
    // longer than any burst lasts are a drag.
    fixAt(44, 5);
    for (let s = 6; s <= 30; s++) {
      pass(1_000);
      fixAt(45, s);
    }
    expect(runner.sounds).not.toContain('alert ANCHOR DRAGGING');
    expect(chip()).toBe('Outside the ring — checking');
    expect(buttonNamed('Silence the anchor alarm')).toBeUndefined();
    for (let s = 31; s <= 90 && !runner.sounds.includes('alert ANCHOR DRAGGING'); s++) {
      pass(1_000);
      fixAt(45, s);
    }
    expect(runner.sounds).toContain('alert ANCHOR DRAGGING');
    expect(chip()).toBe('Dragging');
    expect(host.querySelector('.watch-big')?.textContent).toBe('45 m');
    expect(text()).toContain('148 ft · alarm at 30 m');

    click('Silence the anchor alarm');
    expect(chip()).toBe('Dragging · silenced');
    expect(buttonNamed('Silence the anchor alarm')).toBeUndefined();
    expect(runner.sounds.at(-1)).toBe('active none');

    click('Disarm');
    expect(buttonNamed('Tap again to disarm')).toBeDefined();
    pass(4_000);
    click('Disarm');
    expect(stored('lt_anchor_watch')).not.toBeNull();
    click('Tap again to disarm');
    expect(stored('lt_anchor_watch')).toBeNull();
    expect(chip()).toBe('Off');
    runner.stop();
  });

  it('three ring moves within 300 ms write the stored watch once, over what is stored then', () => {
    withSource();
    fixAt(0);
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: 30, warnRadiusM: 20, armedTs: T0, src: 'nmea' }));
    let writes = 0;
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => writes++);
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    click('⟲ Adjust rings');
    const slider = () => host.querySelector('input[aria-label="Alarm ring radius (meters)"]') as HTMLInputElement;
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    for (const v of [40, 50, 60]) {
      act(() => {
        setValue.call(slider(), String(v));
        slider().dispatchEvent(new Event('input', { bubbles: true }));
      });
      pass(100);
    }
    expect(writes).toBe(0);
    // Meanwhile the watch was re-dropped elsewhere: the write keeps the new point.
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, lat: 41.6, radiusM: 30, warnRadiusM: 20, armedTs: T0, src: 'nmea' }));
    pass(200);
    expect(writes).toBe(1);
    expect(stored('lt_anchor_watch')).toEqual({ ...CENTRE, lat: 41.6, radiusM: 60, warnRadiusM: 20, armedTs: T0, src: 'nmea' });
    off();
  });

  it('a lost feed reads from the fix age, and from the enforcing hub’s heartbeat when it matches the watch', () => {
    withSource();
    fixAt(0);
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: 30, armedTs: T0, src: 'nmea' }));
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    pass(300_000);
    expect(stat('Last fix')?.className).not.toContain('warn');
    expect(stat('Last fix')?.textContent).toBe('5 min ago');
    expect(stat('Armed for')?.textContent).toBe('5 min');
    pass(301_000);
    expect(stat('Last fix')?.className).toBe('warn');
    expect(text()).toContain("⚠️ No recent fix — the watch can't see the vessel move. Check the GPS source.");

    act(() => void storeGpsHeartbeat({ at: T0 + 590_000, fixValid: true, unreliable: false, sig: watchSig(T0, null), distFromCenterM: 4 }, T0 + 601_000));
    pass(1_000);
    expect(stat('Last fix')?.className).not.toContain('warn');
    expect(stat('Last fix')?.textContent).toBe('checked in 12 s ago · 4 m from anchor');
  });

  it.each([
    { name: 'a manual pin waits for a live fix', src: 'manual' as const, source: true, want: 'Waiting for a live GPS fix', arm: false },
    { name: 'without a source it offers this device', src: 'nmea' as const, source: false, want: 'This vessel has no GPS source', arm: false },
    { name: 'a live fix offers the arm button', src: 'nmea' as const, source: true, want: 'Set the swing circle against the chart', arm: true },
  ])('$name', ({ src, source, want, arm }) => {
    if (source) withSource();
    fixAt(0, 0, src);
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    expect(text()).toContain(want);
    expect(buttonNamed('⚓ Drop anchor & arm') !== undefined).toBe(arm);
  });

  it('leaving it unarmed gives back the phone-as-GPS holder "anchor"; leaving it armed keeps it', () => {
    withSource();
    fixAt(0, 0, 'phone');
    act(() => addPhoneGpsHolder('anchor'));
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    click('⚓ Drop anchor & arm');
    act(() => root.render(<div />));
    expect(isPhoneGpsHeldBy('anchor')).toBe(true);
    page.storage.setItem('lt_anchor_watch', '');
    act(() => root.render(<AnchorWatchScreen ports={createWatchPorts()} onExit={() => {}} />));
    act(() => root.render(<div />));
    expect(isPhoneGpsHeldBy('anchor')).toBe(false);
  });
});

describe('the anchor alarm card over the real watch', () => {
  it('arms with the typed rings clamped, and "Open Anchor Watch" asks for the view "anchor"', () => {
    withSource();
    fixAt(0);
    const asked: unknown[] = [];
    const off = onWindowEvent(WINDOW_EVENTS.navigateView, (d) => asked.push(d));
    act(() => root.render(<AnchorAlarmCard ports={createWatchPorts()} />));
    const [alarm, warn] = [...host.querySelectorAll('input[type="number"]')] as HTMLInputElement[];
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    act(() => {
      setValue.call(alarm, '800');
      alarm.dispatchEvent(new Event('input', { bubbles: true }));
      setValue.call(warn, '600');
      warn.dispatchEvent(new Event('input', { bubbles: true }));
    });
    click('⚓ Arm anchor alarm');
    expect(stored('lt_anchor_watch')).toMatchObject({ radiusM: 500, warnRadiusM: 495, armedTs: T0, src: 'nmea' });
    expect(host.querySelector('.watch-pill')?.textContent).toBe('Holding');
    click('⚓ Open Anchor Watch');
    expect(asked).toEqual(['anchor']);
    off();
  });
});

describe('the Away screen over the real postures', () => {
  it('says what the button will do, arms the zone where the vessel is, and sees it move', async () => {
    withSource();
    fixAt(0);
    page.storage.setItem('lt_anchor_watch', JSON.stringify({ ...CENTRE, radiusM: 30, armedTs: T0, src: 'nmea' }));
    page.storage.setItem('lt_presence_mode', 'anchor');
    act(() => root.render(<AwayScreen ports={createWatchPorts()} onExit={() => {}} />));
    expect(chip()).toBe('Anchor');
    expect([...host.querySelectorAll('.watch-preview p')].map((p) => p.textContent)).toEqual([
      'Sets the vessel to Away. Armed: High water · Low battery · Water volume limit · Vessel moved · Valve opened',
      'Watches for the vessel moving — a 100 m (328 ft) circle around where it is now (the green ring). Leave that circle and this device alarms, which is what catches a boat being taken off a dock.',
      'Turns the anchor drag alarm off (30 m (98 ft)).',
    ]);

    await act(async () => buttonNamed('👋 Away')!.click());
    expect(host.querySelector('.watch-panel [role="status"]')?.textContent).toBe(
      'Away. Vessel moved alarm armed at the current position — 100 m (328 ft). Anchor drag alarm off.',
    );
    expect(stored('lt_security_zone')).toMatchObject({ radiusM: 100, armedTs: T0, src: 'nmea' });
    expect(stored('lt_anchor_watch')).toBeNull();
    expect(chip()).toBe('Away');
    expect(stat('Vessel moved')?.textContent).toBe('Armed');
    expect(stat('Anchor watch')?.textContent).toBe('Off');

    fixAt(150, 60);
    expect(stat('Vessel moved')?.textContent).toBe('Moved');
    expect(stat('From where it was left')?.textContent).toBe('150 m (492 ft)');
    expect(text()).toContain('🛡️ The vessel has moved from where it was left.');
    expect(buttonNamed('🚤 Aboard')).toBeDefined();
  });

  it('leaving it while the zone is off gives back the holder "zone"', async () => {
    withSource();
    fixAt(0, 0, 'phone');
    act(() => addPhoneGpsHolder('zone'));
    act(() => root.render(<AwayScreen ports={createWatchPorts()} onExit={() => {}} />));
    await act(async () => buttonNamed('👋 Away')!.click());
    act(() => root.render(<div />));
    expect(isPhoneGpsHeldBy('zone')).toBe(true);
    act(() => root.render(<AwayScreen ports={createWatchPorts()} onExit={() => {}} />));
    await act(async () => buttonNamed('🚤 Aboard')!.click());
    expect(stored('lt_security_zone')).toBeNull();
    act(() => root.render(<div />));
    expect(isPhoneGpsHeldBy('zone')).toBe(false);
  });
});
