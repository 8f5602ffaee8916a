import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../base/webStorage';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import {
  VEHICLE_LOCATION_KEY,
  downsamplePoints,
  formatLatLon,
  readVehicleLocation,
  rewordLocationError,
  writeVehicleLocation,
} from './vehicleLocation';
import { formatTimeAgo } from './vesselTime';

const stored = (v: unknown) => {
  const s = new MemoryStorage();
  s.setItem(VEHICLE_LOCATION_KEY, typeof v === 'string' ? v : JSON.stringify(v));
  return s;
};

describe('readVehicleLocation', () => {
  it.each([
    { name: 'missing', raw: '', want: null },
    { name: 'not JSON', raw: '{', want: null },
    { name: 'out of range', raw: { lat: 91, lon: 0, ts: 1 }, want: null },
    { name: 'the point 0, 0', raw: { lat: 0, lon: 0, ts: 1 }, want: null },
    { name: 'coordinates as text', raw: { lat: '41.5', lon: -71, ts: 1 }, want: null },
    { name: 'unknown source reads as device, bad time as 0', raw: { lat: 41.5, lon: -71.3, ts: 'x', src: 'sonar' }, want: { lat: 41.5, lon: -71.3, ts: 0, src: 'device' } },
    { name: 'accuracy kept when finite', raw: { lat: 41.5, lon: -71.3, acc: 4, ts: 7, src: 'nmea' }, want: { lat: 41.5, lon: -71.3, acc: 4, ts: 7, src: 'nmea' } },
    { name: 'accuracy dropped otherwise', raw: { lat: 41.5, lon: -71.3, acc: 'near', ts: 7, src: 'phone' }, want: { lat: 41.5, lon: -71.3, ts: 7, src: 'phone' } },
  ])('$name', ({ raw, want }) => expect(readVehicleLocation(stored(raw))).toEqual(want));

  it('writes the record and announces settings_updated', () => {
    const s = new MemoryStorage();
    let heard = 0;
    const stop = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => heard++);
    writeVehicleLocation({ lat: 41.5, lon: -71.3, ts: 5, src: 'nmea' }, s);
    stop();
    expect(heard).toBe(1);
    expect(readVehicleLocation(s)).toEqual({ lat: 41.5, lon: -71.3, ts: 5, src: 'nmea' });
  });
});

describe('text forms', () => {
  it('writes latitude and longitude with hemispheres', () => {
    expect(formatLatLon(41.49012, -71.3)).toBe('41.4901° N, 71.3000° W');
    expect(formatLatLon(-33.9, 151.2)).toBe('33.9000° S, 151.2000° E');
  });

  it.each([
    { ageS: -30, want: 'just now' },
    { ageS: 44, want: 'just now' },
    { ageS: 45, want: '1 min ago' },
    { ageS: 59 * 60 + 29, want: '59 min ago' },
    { ageS: 59 * 60 + 31, want: '1 h ago' },
    { ageS: 47 * 3600, want: '47 h ago' },
    { ageS: 48 * 3600, want: '2 d ago' },
  ])('$ageS s → $want', ({ ageS, want }) => expect(formatTimeAgo(1_000_000_000, 1_000_000_000 + ageS * 1000)).toBe(want));

  it('downsamples to n points ending with the last', () => {
    const list = Array.from({ length: 11 }, (_, i) => i);
    expect(downsamplePoints(list, 3)).toEqual([0, 5, 10]);
    expect(downsamplePoints(list, 1)).toEqual(list);
    expect(downsamplePoints([1, 2], 5)).toEqual([1, 2]);
  });

  it.each([
    { e: { code: 1, message: 'x' }, want: 'Location permission denied — allow it in system settings.' },
    { e: { message: 'User DENIED' }, want: 'Location permission denied — allow it in system settings.' },
    { e: { code: 3 }, want: 'Timed out getting a GPS fix — try again outdoors.' },
    { e: { message: 'watch timeout' }, want: 'Timed out getting a GPS fix — try again outdoors.' },
    { e: { message: 'no satellites' }, want: "Couldn't get a location fix (no satellites)." },
    { e: {}, want: "Couldn't get a location fix (unknown error)." },
    // The desktop's own location service already says it (WebKit passes its sentence on).
    { e: { code: 2, message: "Couldn't get a location fix (No WiFi networks found)" }, want: "Couldn't get a location fix (No WiFi networks found)." },
  ])('rewords $e', ({ e, want }) => expect(rewordLocationError(e, false)).toBe(want));
});
