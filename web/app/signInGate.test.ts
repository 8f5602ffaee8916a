import { describe, expect, it, vi } from 'vitest';

import { DATA_OWNER_KEY, LOCAL_ONLY_KEYS } from '../core/base/constants';
import { FEDERATED_PENDING_KEY, UNCONFIRMED_SIGNUP_KEY } from '../core/signin/federatedState';
import { MemoryStorage, type StorageLike } from '../core/base/webStorage';
import { clearAllHubKeys } from '../hub';
import { gateSignIn, type GateDeps } from './signInGate';

const NOW = 1_700_000_000_000;

function storageOf(entries: Record<string, string>): MemoryStorage {
  const s = new MemoryStorage();
  for (const [k, v] of Object.entries(entries)) s.setItem(k, v);
  return s;
}

function entries(s: StorageLike): Record<string, string> {
  const out: Record<string, string> = {};
  for (let i = 0; i < s.length; i++) out[s.key(i)!] = s.getItem(s.key(i)!)!;
  return out;
}

function deps(storage: StorageLike, over: Partial<GateDeps> = {}): GateDeps & { reload: ReturnType<typeof vi.fn> } {
  const reload = vi.fn();
  return {
    storage,
    session: new MemoryStorage(),
    now: NOW,
    siblingSignedIn: false,
    clearAllHubKeys: () => void clearAllHubKeys(storage),
    reload,
    ...over,
  } as GateDeps & { reload: ReturnType<typeof vi.fn> };
}

const A = { uid: 'uid-A' };
const B = { uid: 'uid-B' };

describe('an account change', () => {
  const accountA = {
    [DATA_OWNER_KEY]: 'uid-A',
    lt_vehicles: '{"v_a":{}}',
    lt_active_vehicle_id: 'v_a',
    sh_notify_endpoints: '[]',
    lt_hub_key_v_a: 'k-a',
    lt_unit: 'metric',
    lt_event_sim: '1',
    lt_unconfirmed_signup: 'uid-X',
    'qb.feed.v1.uid-A.user': '{}',
    other_app_key: 'kept',
  };

  it('A to B wipes A’s vessel data, hub keys and feed cache, keeps this device’s preferences, and reloads once', () => {
    const storage = storageOf(accountA);
    const d = deps(storage);
    expect(gateSignIn(B, d)).toEqual({ kind: 'reloading' });
    expect(d.reload).toHaveBeenCalledTimes(1);
    expect(entries(storage)).toEqual({
      [DATA_OWNER_KEY]: 'uid-B',
      lt_unit: 'metric',
      lt_event_sim: '1',
      lt_unconfirmed_signup: 'uid-X',
      other_app_key: 'kept',
    });
    for (const k of LOCAL_ONLY_KEYS) if (k in accountA) expect(storage.getItem(k)).toBe(accountA[k as keyof typeof accountA]);

    // After the reload the identity client reports B again, and so does the federated event.
    const again = deps(storage);
    expect(gateSignIn(B, again)).toEqual({ kind: 'settled', user: B });
    expect(gateSignIn(B, again)).toEqual({ kind: 'settled', user: B });
    expect(again.reload).not.toHaveBeenCalled();
    expect(entries(storage)[DATA_OWNER_KEY]).toBe('uid-B');
  });

  it('signing out wipes and reloads; signing in again afterwards only records the owner', () => {
    const storage = storageOf(accountA);
    const out = deps(storage);
    expect(gateSignIn(null, out)).toEqual({ kind: 'reloading' });
    expect(storage.getItem(DATA_OWNER_KEY)).toBeNull();
    expect(storage.getItem('lt_vehicles')).toBeNull();

    const back = deps(storage);
    expect(gateSignIn(null, back)).toEqual({ kind: 'settled', user: null });
    expect(gateSignIn(A, back)).toEqual({ kind: 'settled', user: A });
    expect(back.reload).not.toHaveBeenCalled();
    expect(storage.getItem(DATA_OWNER_KEY)).toBe('uid-A');
  });

  it('hub keys kept in session storage (a hub-served copy) are cleared too', () => {
    const storage = storageOf({ [DATA_OWNER_KEY]: 'uid-A' });
    const session = storageOf({ lt_hub_key_v1: 'k1', lt_hub_key_v2: 'k2', qb_pending_pair_token: 'p' });
    const d = deps(storage, { clearAllHubKeys: () => void clearAllHubKeys(session) });
    gateSignIn(B, d);
    expect(entries(session)).toEqual({ qb_pending_pair_token: 'p' });
  });

  it('signed out while a sibling tab of the hub’s copy is signed in keeps the data', () => {
    const storage = storageOf(accountA);
    const d = deps(storage, { siblingSignedIn: true });
    expect(gateSignIn(null, d)).toEqual({ kind: 'settled', user: null });
    expect(entries(storage)).toEqual(accountA);
    // A user who signs in is still checked.
    expect(gateSignIn(B, d).kind).toBe('reloading');
  });
});

describe('a sign-in still being settled', () => {
  it.each([
    { name: 'federated sign-in 14 min ago', session: { [FEDERATED_PENDING_KEY]: String(NOW - 14 * 60_000) }, web: {}, held: true },
    { name: 'unconfirmed sign-up of this user', session: {}, web: { [UNCONFIRMED_SIGNUP_KEY]: 'uid-B' }, held: true },
    { name: 'federated sign-in 15 min ago', session: { [FEDERATED_PENDING_KEY]: String(NOW - 15 * 60_000) }, web: {}, held: false },
    { name: 'unconfirmed sign-up of another user', session: {}, web: { [UNCONFIRMED_SIGNUP_KEY]: 'uid-Z' }, held: false },
    { name: 'a start time that is not a number', session: { [FEDERATED_PENDING_KEY]: 'soon' }, web: {}, held: false },
  ] as { name: string; session: Record<string, string>; web: Record<string, string>; held: boolean }[])('$name', ({ session, web, held }) => {
    const storage = storageOf({ [DATA_OWNER_KEY]: 'uid-A', lt_vehicles: '{}', ...web });
    const d = deps(storage, { session: storageOf(session) });
    const outcome = gateSignIn(B, d);
    if (held) {
      expect(outcome).toEqual({ kind: 'held' });
      expect(storage.getItem('lt_vehicles')).toBe('{}');
      expect(storage.getItem(DATA_OWNER_KEY)).toBe('uid-A');
      expect(d.reload).not.toHaveBeenCalled();
    } else {
      expect(outcome).toEqual({ kind: 'reloading' });
    }
  });
});

/** Reads like web storage but refuses every write and removal, as a full or locked store does. */
class RefusingStorage extends MemoryStorage {
  override setItem(): void {
    throw new DOMException('refused', 'QuotaExceededError');
  }
  override removeItem(): void {
    throw new DOMException('refused', 'SecurityError');
  }
  seed(k: string, v: string): this {
    super.setItem(k, v);
    return this;
  }
}

describe('storage that refuses writes', () => {
  it.each([
    ['another account signs in', B],
    ['the account signs out', null],
  ])('%s: no reload, so no reload loop', (_, user) => {
    const storage = new RefusingStorage().seed(DATA_OWNER_KEY, 'uid-A').seed('lt_vehicles', '{}');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (let start = 0; start < 3; start++) {
      const d = deps(storage);
      expect(gateSignIn(user, d)).toEqual({ kind: 'settled', user });
      expect(d.reload).not.toHaveBeenCalled();
    }
    warn.mockRestore();
  });

  it('a storage whose removals fail but whose owner mark is written reloads once only', () => {
    class StickyKeys extends MemoryStorage {
      override removeItem(key: string): void {
        if (key !== DATA_OWNER_KEY) throw new DOMException('refused', 'SecurityError');
        super.removeItem(key);
      }
    }
    const storage = new StickyKeys();
    storage.setItem(DATA_OWNER_KEY, 'uid-A');
    storage.setItem('lt_vehicles', '{}');
    const first = deps(storage);
    expect(gateSignIn(B, first).kind).toBe('reloading');
    const second = deps(storage);
    expect(gateSignIn(B, second).kind).toBe('settled');
    expect(second.reload).not.toHaveBeenCalled();
  });
});
