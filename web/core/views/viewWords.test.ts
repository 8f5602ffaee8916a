import { describe, expect, it } from 'vitest';

import { isFullScreenView, isModeView, primaryTabLabel, primaryTabOf, viewForWord } from './viewWords';

describe('viewForWord', () => {
  it.each([
    ['home', { view: 'systems', section: 'dashboard' }],
    ['cameras', { view: 'systems', section: 'dashboard' }],
    ['fresh_water', { view: 'systems', section: 'water' }],
    ['high_water', { view: 'systems', section: 'flood' }],
    ['switches', { view: 'systems', section: 'power' }],
    ['environment', { view: 'systems', section: 'environment' }],
    ['gps', { view: 'systems', section: 'location' }],
    ['presence', { view: 'systems', section: 'presence' }],
    ['modem', { view: 'systems', section: 'connectivity' }],
    ['alerts', { view: 'alerts' }],
    ['social', { view: 'friends' }],
    ['planner', { view: 'trips' }],
    ['trip_settings', { view: 'trip-settings' }],
    ['sharing', { view: 'settings', tab: 'crew' }],
    ['vehicles', { view: 'settings', tab: 'vehicle' }],
    ['accounts', { view: 'account' }],
    ['devices', { view: 'settings', tab: 'devices' }],
    ['settings', { view: 'settings' }],
    ['hub', { view: 'hub' }],
    ['anchor-watch', { view: 'anchor' }],
    ['underway_mode', { view: 'underway' }],
    ['away-mode', { view: 'away' }],
    ['quiet', { view: 'quiet' }],
    ['help_support', { view: 'help' }],
  ])('%s', (word, want) => expect(viewForWord(word)).toEqual(want));

  it.each([['unknown'], [''], ['High_Water'], ['constructor'], ['__proto__'], ['toString'], [42], [null], [{ view: 'hub' }]])(
    '%j is not a routing word',
    (word) => expect(viewForWord(word)).toBeNull(),
  );

  it('hands out a copy, so a caller cannot change the table', () => {
    const target = viewForWord('high_water')!;
    target.section = 'water';
    expect(viewForWord('high_water')).toEqual({ view: 'systems', section: 'flood' });
  });
});

describe('tabs and kinds of view', () => {
  it.each([
    ['systems', 'systems', false, false],
    ['friends', 'friends', true, false],
    ['trips', 'trips', true, false],
    ['trip-settings', 'trips', true, false],
    ['alerts', 'systems', false, false],
    ['settings', null, false, false],
    ['hub', null, false, false],
    ['anchor', null, true, true],
    ['quiet', null, true, true],
  ] as const)('%s: tab %s, full screen %s, mode %s', (view, tab, full, mode) => {
    expect(primaryTabOf(view)).toBe(tab);
    expect(isFullScreenView(view)).toBe(full);
    expect(isModeView(view)).toBe(mode);
  });

  it('names the three primary tabs and refuses any other', () => {
    expect(['systems', 'friends', 'trips'].map(primaryTabLabel)).toEqual(['Vessel', 'Community', 'Trips']);
    expect(() => primaryTabLabel('alerts')).toThrow('no primary tab alerts');
  });
});
