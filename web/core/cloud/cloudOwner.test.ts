import { describe, expect, it } from 'vitest';

import { claimLocalDataOwner } from './cloudOwner';
import { DATA_OWNER_KEY } from '../base/constants';
import { MemoryStorage } from '../base/webStorage';

function storageWith(entries: Record<string, string>): MemoryStorage {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(entries)) s.setItem(k, v);
  return s;
}

function keys(s: MemoryStorage): string[] {
  const out: string[] = [];
  for (let i = 0; i < s.length; i++) out.push(s.key(i) as string);
  return out.sort();
}

// What an account leaves behind on this device, and what the device keeps of its own.
const aliceData = {
  [DATA_OWNER_KEY]: 'alice',
  lt_vehicles: '{"v1":{}}',
  lt_active_vehicle_id: 'v1',
  sh_local_password: 'Secr3t!x',
  lt_router_backups: '{"mgt_net_1":{}}',
  net_cred_mgt_net_1: '{"password":"router-pw"}',
  'qb.social.seen.marina.m_quay': '1767225600000',
  lt_unit: 'metric',
  lt_tz: 'Europe/Oslo',
  lt_alarm_vol: '0.5',
  'qb.feed.v1.alice.user': '{"docs":[]}',
  'qb.feed.v1.alice.__index': '["user"]',
  'qb.feed.v1.bob.user': '{"docs":[]}',
  'qb.feed.clientId': 'c123',
  'qb-app:install-id': 'i-1',
  unrelated: 'x',
};

const kept = ['lt_alarm_vol', 'lt_tz', 'lt_unit', 'qb-app:install-id', 'qb.feed.clientId', 'unrelated'];

describe('claimLocalDataOwner', () => {
  it('the same account again changes nothing', () => {
    const s = storageWith(aliceData);
    expect(claimLocalDataOwner('alice', s)).toEqual({ wiped: false });
    expect(keys(s)).toEqual(Object.keys(aliceData).sort());
  });

  it('sign-out wipes the account’s keys, keeps the device’s, then signing in again wipes nothing', () => {
    const s = storageWith(aliceData);
    expect(claimLocalDataOwner(null, s)).toEqual({ wiped: true });
    expect(keys(s)).toEqual([...kept, 'qb.feed.v1.bob.user'].sort());

    expect(claimLocalDataOwner('alice', s)).toEqual({ wiped: false });
    expect(s.getItem(DATA_OWNER_KEY)).toBe('alice');
    expect(keys(s)).toEqual([...kept, 'qb.feed.v1.bob.user', DATA_OWNER_KEY].sort());
  });

  it('a direct switch to another account also drops the first account’s feed cache', () => {
    const s = storageWith(aliceData);
    expect(claimLocalDataOwner('bob', s)).toEqual({ wiped: true });
    expect(keys(s)).toEqual([...kept, 'qb.feed.v1.bob.user', DATA_OWNER_KEY].sort());
    expect(s.getItem(DATA_OWNER_KEY)).toBe('bob');
  });

  it.each<{ name: string; before: Record<string, string>; uid: string | undefined; wiped: boolean }>([
    { name: 'no owner, account keys present', before: { lt_vehicles: '{}' }, uid: 'carol', wiped: true },
    { name: 'no owner, only device keys', before: { lt_unit: 'metric' }, uid: 'carol', wiped: false },
    { name: 'nobody before and nobody now', before: { lt_vehicles: '{}' }, uid: undefined, wiped: false },
  ])('$name → wiped $wiped', ({ before, uid, wiped }) => {
    const s = storageWith(before);
    expect(claimLocalDataOwner(uid, s)).toEqual({ wiped });
    expect(s.getItem(DATA_OWNER_KEY)).toBe(uid ?? null);
  });

  it('a key that cannot be removed does not keep the others', () => {
    const s = storageWith({ [DATA_OWNER_KEY]: 'alice', lt_a: '1', lt_stuck: '2', sh_b: '3' });
    const remove = s.removeItem.bind(s);
    s.removeItem = (k: string) => {
      if (k === 'lt_stuck') throw new Error('refused');
      remove(k);
    };
    expect(claimLocalDataOwner('bob', s)).toEqual({ wiped: true });
    expect(keys(s)).toEqual([DATA_OWNER_KEY, 'lt_stuck']);
    expect(s.getItem(DATA_OWNER_KEY)).toBe('bob');
  });
});
