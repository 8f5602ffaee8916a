import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DocSnapshot } from '../../core/cloud/cloudSnapshots';
import { getDevices } from '../../core/store/VehicleManager';
import { readVehicleLocation, writeVehicleLocation } from '../../core/store/vehicleLocation';
import { positionTestPage, type PositionTestPage } from '../testing/positionKit';
import { LivePositionSelector, selectPosition, sensorStateFix, type SourceFix } from './livePosition';

const NOW = 1_700_000_000_000;
const MIN = 60_000;
const fix = (id: string, ageMs: number, primary = false): SourceFix => ({ id, src: 'nmea', primary, lat: 41.5, lon: -71.3 - ageMs / 1e9, at: NOW - ageMs });

describe('selectPosition', () => {
  const none = { anchorArmed: false, zoneArmed: false, now: NOW, stored: null };
  it.each([
    { name: 'anchor armed: a primary 30 min old loses to a secondary 1 min old', fixes: [fix('p', 30 * MIN, true), fix('s', MIN)], opts: { ...none, anchorArmed: true }, want: 's' },
    { name: 'zone armed: the primary 30 min old still wins (window 4,500 s)', fixes: [fix('p', 30 * MIN, true), fix('s', MIN)], opts: { ...none, zoneArmed: true }, want: 'p' },
    { name: 'nothing armed: the primary wins at 11,700 s', fixes: [fix('p', 11_700_000, true), fix('s', MIN)], opts: none, want: 'p' },
    { name: 'nothing armed: the primary loses at 11,701 s', fixes: [fix('p', 11_701_000, true), fix('s', MIN)], opts: none, want: 's' },
    { name: 'no primary: the newest', fixes: [fix('a', 5 * MIN), fix('b', 2 * MIN), fix('c', 9 * MIN)], opts: none, want: 'b' },
  ])('$name', ({ fixes, opts, want }) => {
    const winner = fixes.find((f) => f.id === want)!;
    expect(selectPosition(fixes, opts)).toEqual({ lat: 41.5, lon: winner.lon, ts: winner.at, src: 'nmea' });
  });

  it('writes nothing when the winner is not later than the stored position; a future time counts as now', () => {
    const stored = { lat: 1, lon: 1, ts: NOW - MIN, src: 'phone' as const };
    expect(selectPosition([fix('a', MIN)], { anchorArmed: false, zoneArmed: false, now: NOW, stored })).toBeNull();
    expect(selectPosition([fix('a', -3_600_000)], { anchorArmed: false, zoneArmed: false, now: NOW, stored })?.ts).toBe(NOW);
  });

  it.each([
    { name: 'extra, time from at', doc: { extra: { lat: 41.5, lon: -71.3, acc: 3 }, at: 5 }, want: { lat: 41.5, lon: -71.3, acc: 3, at: 5 } },
    { name: 'the document itself, time from updatedAt text', doc: { lat: '41.5', lon: '-71.3', updatedAt: '2023-11-14T22:13:20Z' }, want: { lat: 41.5, lon: -71.3, at: 1_700_000_000_000 } },
    { name: 'no time', doc: { lat: 41.5, lon: -71.3 }, want: null },
    { name: 'the point 0, 0', doc: { lat: 0, lon: 0, ts: 9 }, want: null },
  ])('document: $name', ({ doc, want }) => expect(sensorStateFix(doc)).toEqual(want));
});

describe('LivePositionSelector', () => {
  let page: PositionTestPage;
  let subs: Map<string, (snap: DocSnapshot) => void>;
  let subscribed: string[];
  beforeEach(() => {
    page = positionTestPage('v_live01', NOW);
    subs = new Map();
    subscribed = [];
    page.storage.setItem(
      'lt_devices',
      JSON.stringify([
        { id: 'g1', type: 'gps_source', name: 'Hub NMEA', role: 'GPS', gpsSource: 'nmea', gpsViaHub: true },
        { id: 'g2', type: 'gps_source', name: 'Local', role: 'GPS', gpsSource: 'nmea' },
      ]),
    );
  });
  afterEach(() => page.done());

  const snap = (data: unknown): DocSnapshot => ({ id: 'x', ref: { path: 'x' }, exists: () => data !== undefined, data: () => data as never });
  const selector = () =>
    new LivePositionSelector({
      vid: () => page.storage.getItem('lt_active_vehicle_id') ?? '',
      devices: getDevices,
      subscribe: (path, onNext) => {
        subscribed.push(path);
        subs.set(path, onNext);
        return () => subs.delete(path);
      },
    });

  it('subscribes per hub-read source, rebuilds only on a change, and writes only newer fixes', () => {
    const s = selector();
    s.refresh();
    s.refresh();
    expect(subscribed).toEqual(['vehicles/v_live01/sensorState/g1']);
    const push = subs.get('vehicles/v_live01/sensorState/g1')!;
    push(snap({ extra: { lat: 41.5, lon: -71.3 }, at: NOW - MIN }));
    expect(readVehicleLocation()).toEqual({ lat: 41.5, lon: -71.3, ts: NOW - MIN, src: 'nmea' });
    writeVehicleLocation({ lat: 40, lon: -70, ts: NOW, src: 'phone' });
    push(snap({ extra: { lat: 41.6, lon: -71.3 }, at: NOW - 1000 }));
    expect(readVehicleLocation()?.src).toBe('phone');
    page.storage.setItem('lt_active_vehicle_id', 'v_other');
    s.refresh();
    expect(subs.has('vehicles/v_live01/sensorState/g1')).toBe(false);
    expect(subscribed.at(-1)).toBe('vehicles/v_other/sensorState/g1');
    s.stop();
    expect(subs.size).toBe(0);
  });
});
