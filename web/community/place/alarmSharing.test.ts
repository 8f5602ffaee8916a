import { describe, expect, it } from 'vitest';

import { grantAfterSave, parseGrant, sharingSaveChoice, type MarinaWatchGrant } from './alarmSharing';

const grant = (categories: string[], shareDeviceHealth = false): MarinaWatchGrant =>
  parseGrant('m1', { marinaName: 'Harbour', categories, grantedBy: 'u1', grantedAt: 5, shareDeviceHealth })!;

describe('sharingSaveChoice', () => {
  it.each([
    { what: 'nothing changed', g: grant(['flood']), edit: { on: true, categories: ['flood'] }, want: { action: 'none' } },
    { what: 'the same categories in another order', g: grant(['flood', 'battery']), edit: { on: true, categories: ['battery', 'flood'] }, want: { action: 'none' } },
    { what: 'first grant', g: null, edit: { on: true, categories: ['battery', 'flood'] }, want: { action: 'grant', categories: ['flood', 'battery'] } },
    { what: 'a category added', g: grant(['flood']), edit: { on: true, categories: ['flood', 'anchor'] }, want: { action: 'grant', categories: ['flood', 'anchor'] } },
    { what: 'turned off', g: grant(['flood']), edit: { on: false, categories: ['flood'] }, want: { action: 'revoke' } },
    {
      what: 'turned off with device health on',
      g: grant(['flood'], true),
      edit: { on: false, categories: ['flood'], shareDeviceHealth: true },
      want: { action: 'revoke' },
    },
    { what: 'last category unticked while on', g: grant(['flood']), edit: { on: true, categories: [] }, want: { action: 'pickOne' } },
    {
      what: 'only device health switched on',
      g: grant(['flood', 'battery']),
      edit: { on: true, categories: ['flood', 'battery'], shareDeviceHealth: true },
      want: { action: 'grant', categories: ['flood', 'battery'], shareDeviceHealth: true },
    },
    {
      what: 'device health ticked back to what the grant has',
      g: grant(['flood'], true),
      edit: { on: true, categories: ['flood', 'health'], shareDeviceHealth: true },
      want: { action: 'grant', categories: ['flood', 'health'] },
    },
    {
      what: 'categories outside the shareable list are never sent',
      g: null,
      edit: { on: true, categories: ['water', 'location', 'flood', 'climate'] },
      want: { action: 'grant', categories: ['flood'] },
    },
    { what: 'only unshareable categories', g: null, edit: { on: true, categories: ['water'] }, want: { action: 'pickOne' } },
    { what: 'off and no grant', g: null, edit: { on: false, categories: [], shareDeviceHealth: true }, want: { action: 'none' } },
  ] as const)('$what', ({ g, edit, want }) => expect(sharingSaveChoice(g, { ...edit, categories: [...edit.categories] })).toEqual(want));
});

describe('grants', () => {
  it('a grant with no shareable category is no grant; categories keep the list’s order', () => {
    expect(parseGrant('m1', { categories: ['water', 'climate'] })).toBeNull();
    expect(parseGrant('m1', { categories: ['presence', 'flood', 'flood', 7] })).toMatchObject({ marinaId: 'm1', categories: ['flood', 'presence'] });
  });

  it.each([
    { what: 'a server that confirms device health', answer: { categories: ['flood'], shareDeviceHealth: true }, health: true, unconfirmed: false },
    { what: 'an older server drops device health', answer: { categories: ['flood'] }, health: false, unconfirmed: true },
    { what: 'an answer without categories keeps the ones sent', answer: {}, health: false, unconfirmed: true },
  ])('after a save: $what', ({ answer, health, unconfirmed }) => {
    const out = grantAfterSave(grant(['battery']), 'm1', 'Harbour', { categories: ['flood'], shareDeviceHealth: true }, answer, 99);
    expect(out.healthUnconfirmed).toBe(unconfirmed);
    expect(out.grant).toEqual({ marinaId: 'm1', marinaName: 'Harbour', categories: ['flood'], grantedBy: 'u1', grantedAt: 5, updatedAt: 99, shareDeviceHealth: health });
  });
});
