import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { isGenuineLocalEvent, readCachedWebhookSecret } from './localEvents';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_active');
});
afterEach(() => setWebStorage(null));

function cache(secret: string | null, vid: string | null) {
  if (secret !== null) storage.setItem('sh_webhook_secret', secret);
  if (vid !== null) storage.setItem('sh_webhook_secret_vid', vid);
}

describe('the k test of local events', () => {
  it.each([
    { what: 'matching secret of the event vessel', cached: ['s3cret', 'v_boat'], payload: { k: 's3cret', vid: 'v_boat' }, want: true },
    { what: 'matching secret of the active vessel when vid is empty', cached: ['s3cret', 'v_active'], payload: { k: 's3cret', vid: '' }, want: true },
    { what: 'mismatch', cached: ['s3cret', 'v_boat'], payload: { k: 's3creT', vid: 'v_boat' }, want: false },
    { what: 'longer k with the secret as prefix', cached: ['s3cret', 'v_boat'], payload: { k: 's3cret2', vid: 'v_boat' }, want: false },
    { what: 'empty k with nothing cached', cached: [null, null], payload: { k: '', vid: '' }, want: false },
    { what: 'empty k with nothing cached, vessel named', cached: [null, null], payload: { k: '', vid: 'v_boat' }, want: false },
    { what: 'empty k against a cached empty secret', cached: ['', 'v_boat'], payload: { k: '', vid: 'v_boat' }, want: false },
    { what: "another vessel's secret", cached: ['s3cret', 'v_other'], payload: { k: 's3cret', vid: 'v_boat' }, want: false },
    { what: "another vessel's secret, vid empty", cached: ['s3cret', 'v_other'], payload: { k: 's3cret', vid: '' }, want: false },
    { what: 'a secret cached before vessels were recorded', cached: ['s3cret', null], payload: { k: 's3cret', vid: 'v_boat' }, want: true },
    { what: 'k that is not text', cached: ['1234', 'v_boat'], payload: { k: 1234, vid: 'v_boat' }, want: false },
    { what: 'no payload', cached: ['s3cret', 'v_boat'], payload: null, want: false },
  ])('$what → $want', ({ cached, payload, want }) => {
    cache(cached[0], cached[1]);
    expect(isGenuineLocalEvent(payload)).toBe(want);
  });

  it('with no active vessel an event without vid is never taken', () => {
    storage.removeItem('lt_active_vehicle_id');
    cache('s3cret', null);
    expect(isGenuineLocalEvent({ k: 's3cret', vid: '' })).toBe(false);
  });

  it('reads the cache for the active vessel by default', () => {
    cache('s3cret', 'v_active');
    expect(readCachedWebhookSecret()).toBe('s3cret');
    expect(readCachedWebhookSecret('v_boat')).toBe('');
  });
});
