import { describe, expect, it, vi } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { alwaysOnSources, anchorRings } from './GpsHealthCard';

vi.mock('../map/MiniMap', () => ({ MiniMap: () => null }));

describe('the GPS health card’s inputs', () => {
  const router = (id: string, enabled = true): DeviceRecord => ({ id, name: id, type: 'network_device', role: 'Router', enabled });
  const gps = (id: string, routerId?: string, enabled = true): DeviceRecord => ({ id, name: `GPS ${id}`, type: 'gps_source', role: 'GPS', enabled, gpsRouterId: routerId });

  it('counts as always-on only enabled sources on an enabled router', () => {
    const devices = [router('r1'), router('r2', false), gps('a', 'r1'), gps('b', 'r2'), gps('c', 'r1', false), gps('d'), gps('e', 'nope')];
    expect(alwaysOnSources(devices)).toEqual([{ id: 'a', name: 'GPS a', routerId: 'r1' }]);
  });

  it.each([
    { raw: JSON.stringify({ lat: 1, lon: 2, radiusM: 30, warnRadiusM: 20 }), want: [['#b3271b', 30], ['#f59e0b', 20]] },
    { raw: JSON.stringify({ lat: 1, lon: 2, radiusM: 30 }), want: [['#b3271b', 30]] },
    { raw: JSON.stringify({ lat: 1, lon: 2 }), want: [] },
    { raw: null, want: [] },
    { raw: '{', want: [] },
  ])('anchor rings from $raw', ({ raw, want }) => expect(anchorRings(raw).map((r) => [r.color, r.radiusM])).toEqual(want));
});
