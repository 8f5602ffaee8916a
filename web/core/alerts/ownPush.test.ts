// What a member who may edit only their own alert categories pushes, with this room's
// destination rules installed as configuration sync's seam.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { ownCategoriesPush } from '../configSync/configSync';
import { configSyncSeams } from '../configSync/configSyncSeams';
import { installConfigSyncNeedsPart } from '../configSync/needs';
import { resetConfigSyncSeams } from '../configSync/testing/neutralNeeds';
import { notificationConfigSyncSeams } from './seams';

const other = { id: 'email:olga@example.com', channel: 'email', address: 'olga@example.com', label: 'Olga', categories: ['flood'], verified: true, memberUid: 'olga' };
const voice = { id: 'voice:+15550001111', channel: 'voice', address: '+15550001111', label: 'Harbour', categories: ['flood'], verified: true, callDelayMin: 2 };
const monaSms = { id: 'sms:+15551234567', channel: 'sms', address: '+15551234567', label: 'Me', categories: ['flood'], verified: true, memberUid: 'mona' };
const monaPush = { id: 'push:mona', channel: 'push', address: 'mona', label: 'This account', categories: [], verified: true, memberUid: 'mona' };

beforeEach(() => {
  setWebStorage(new MemoryStorage());
  resetConfigSyncSeams();
  installConfigSyncNeedsPart(notificationConfigSyncSeams({ runMove: async () => [] }));
  configSyncSeams.notifications.receiveContact(
    { mobile: '+15551234567', verified: { mobile: true } },
    { uid: 'mona', email: 'mona@example.com', vesselIds: [], call: { uid: 'mona' } },
  );
});
afterEach(() => {
  resetConfigSyncSeams();
  setWebStorage(null);
});

const base = [other, voice];
describe('own destinations of a member who may edit only their own categories', () => {
  it.each([
    { name: 'their own push entry appended', local: [...base, monaPush], want: [...base, monaPush] },
    { name: 'their SMS at the account mobile added', local: [other, monaSms, voice], want: [other, monaSms, voice] },
    {
      name: 'their own e-mail added',
      local: [...base, { ...monaSms, id: 'email:mona@example.com', channel: 'email', address: 'mona@example.com' }],
      want: 'pushed',
    },
    { name: 'an SMS at another number, marked theirs', local: [...base, { ...monaSms, id: 'sms:+15559999999', address: '+15559999999' }], want: null },
    { name: 'an entry at their number marked as someone else’s', local: [...base, { ...monaSms, memberUid: 'olga' }], want: null },
    { name: 'another member’s categories', local: [{ ...other, categories: [] }, voice], want: null },
    { name: 'another member’s entry removed', local: [voice], want: null },
    { name: 'the order of others changed', local: [voice, other], want: null },
  ])('$name', ({ local, want }) => {
    const got = ownCategoriesPush(JSON.stringify(base), JSON.stringify(local), 'mona');
    if (want === null) expect(got).toBeNull();
    else if (want === 'pushed') expect(JSON.parse(got!)).toHaveLength(3);
    else expect(JSON.parse(got!)).toEqual(want);
  });

  it('removing their own SMS pushes the list without it; the others stay as stored', () => {
    const stored = [{ ...other, note: 'kept' }, monaSms, voice];
    const got = ownCategoriesPush(JSON.stringify(stored), JSON.stringify([other, voice]), 'mona');
    expect(JSON.parse(got!)).toEqual([{ ...other, note: 'kept' }, voice]);
  });
});
