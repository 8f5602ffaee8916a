import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import {
  DEFAULT_MAP_PREFS,
  LEGACY_MAP_BASE_KEY,
  LEGACY_MAP_NOAA_KEY,
  LEGACY_MAP_OVERLAYS_KEY,
  MAP_PREFS_KEY,
  MAP_VIEWS,
  readMapPrefs,
  writeMapPrefs,
} from './mapPrefs';

function storageWith(items: Record<string, string>): MemoryStorage {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(items)) s.setItem(k, v);
  return s;
}

describe('map preferences', () => {
  it('lists the five views in order, hybrid by default', () => {
    expect(MAP_VIEWS.map((v) => v.id)).toEqual(['chart', 'hybrid', 'satellite', 'street', 'relief']);
    expect(readMapPrefs(new MemoryStorage())).toEqual(DEFAULT_MAP_PREFS);
  });

  it.each([
    { stored: { view: 'ocean' }, want: { view: 'hybrid' } },
    { stored: { reliefOpacity: 12 }, want: { reliefOpacity: 30 } },
    { stored: { reliefOpacity: 140 }, want: { reliefOpacity: 100 } },
    { stored: { reliefOpacity: 62.4 }, want: { reliefOpacity: 62 } },
    { stored: { reliefOpacity: '80' }, want: { reliefOpacity: 100 } },
    { stored: { view: 'street', ienc: 'yes', seamarks: false }, want: { view: 'street', ienc: false, seamarks: false } },
  ])('stored $stored reads with $want', ({ stored, want }) => {
    expect(readMapPrefs(storageWith({ [MAP_PREFS_KEY]: JSON.stringify(stored) }))).toEqual({ ...DEFAULT_MAP_PREFS, ...want });
  });

  it('a stored text that is not JSON reads as the defaults', () => {
    expect(readMapPrefs(storageWith({ [MAP_PREFS_KEY]: '{view' }))).toEqual(DEFAULT_MAP_PREFS);
  });

  it.each([
    { base: null, overlays: '["bathy","ienc"]', noaa: '0', want: { view: 'relief', ienc: true } },
    { base: 'imagery', overlays: '[]', noaa: '0', want: { view: 'satellite', ienc: false } },
    { base: 'osm', overlays: null, noaa: '0', want: { view: 'street', ienc: false } },
    { base: 'imagery', overlays: '["ienc"]', noaa: '1', want: { view: 'chart', ienc: true } },
    { base: null, overlays: 'not json', noaa: null, want: { view: 'chart', ienc: false } },
  ])('legacy base $base, overlays $overlays, NOAA $noaa → $want, stored and the old keys gone', ({ base, overlays, noaa, want }) => {
    const items: Record<string, string> = {};
    if (base !== null) items[LEGACY_MAP_BASE_KEY] = base;
    if (overlays !== null) items[LEGACY_MAP_OVERLAYS_KEY] = overlays;
    if (noaa !== null) items[LEGACY_MAP_NOAA_KEY] = noaa;
    const storage = storageWith(items);
    const prefs = readMapPrefs(storage);
    expect(prefs).toEqual({ ...DEFAULT_MAP_PREFS, ...want });
    expect(JSON.parse(storage.getItem(MAP_PREFS_KEY) ?? 'null')).toEqual(prefs);
    for (const key of [LEGACY_MAP_BASE_KEY, LEGACY_MAP_OVERLAYS_KEY, LEGACY_MAP_NOAA_KEY]) expect(storage.getItem(key)).toBeNull();
  });

  it('the new key wins over leftover legacy keys, which stay untouched', () => {
    const storage = storageWith({ [MAP_PREFS_KEY]: JSON.stringify({ view: 'street' }), [LEGACY_MAP_NOAA_KEY]: '0' });
    expect(readMapPrefs(storage).view).toBe('street');
    expect(storage.getItem(LEGACY_MAP_NOAA_KEY)).toBe('0');
  });

  it('a written choice reads back', () => {
    const storage = new MemoryStorage();
    writeMapPrefs({ view: 'relief', ienc: true, seamarks: false, reliefOpacity: 45 }, storage);
    expect(readMapPrefs(storage)).toEqual({ view: 'relief', ienc: true, seamarks: false, reliefOpacity: 45 });
  });
});
