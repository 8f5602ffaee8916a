import { describe, expect, it } from 'vitest';

import { dockDisplayName, parseEmptyDocks, restartableDocks } from './docks';

describe('restartableDocks', () => {
  const base = { restartable: true, vessels: 0, staffed: false, held: false };
  it.each([
    { what: 'empty, unstaffed, not held', dock: base, offered: true },
    { what: 'not restartable', dock: { ...base, restartable: false }, offered: false },
    { what: 'a boat is still there', dock: { ...base, vessels: 1 }, offered: false },
    { what: 'staffed', dock: { ...base, staffed: true }, offered: false },
    { what: 'held', dock: { ...base, held: true }, offered: false },
    { what: 'no vessel count', dock: { restartable: true, staffed: false, held: false }, offered: false },
    { what: 'no staffed flag', dock: { restartable: true, vessels: 0, held: false }, offered: true },
    { what: 'no held flag', dock: { restartable: true, vessels: 0, staffed: false }, offered: true },
    { what: 'neither flag', dock: { restartable: true, vessels: 0 }, offered: true },
    { what: 'restartable as text', dock: { ...base, restartable: 'true' }, offered: false },
  ])('$what', ({ dock, offered }) => {
    const docks = parseEmptyDocks({ docks: [{ dockId: 'd1', name: 'Dock A', ...dock }] });
    expect(restartableDocks(docks).map((d) => d.dockId)).toEqual(offered ? ['d1'] : []);
  });

  it('drops entries without a dock id', () => {
    expect(parseEmptyDocks({ docks: [{ name: 'x' }, null, { dockId: '' }, { dockId: 'd2' }] }).map((d) => d.dockId)).toEqual(['d2']);
    expect(parseEmptyDocks({ docks: 'none' })).toEqual([]);
  });
});

it.each([
  { marina: 'Harbour', dock: 'Pier 3', want: 'Harbour · Pier 3' },
  { marina: 'Harbour', dock: '', want: 'Harbour' },
  { marina: ' ', dock: 'Pier 3', want: 'Pier 3' },
  { marina: '', dock: '', want: 'Unnamed dock' },
])('dockDisplayName($marina, $dock)', ({ marina, dock, want }) => expect(dockDisplayName(marina, dock)).toBe(want));
