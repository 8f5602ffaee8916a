import { describe, expect, it } from 'vitest';
import { MemoryStorage } from '../base/webStorage';
import { FEED_CLIENT_ID_KEY, feedClientId } from './clientId';
import { FlakyStorage } from './testing/feedTestKit';

const clock = { now: () => 36 ** 3, random: () => 0.5 };

describe('feed client id', () => {
  it('is drawn once and then reused', () => {
    const storage = new MemoryStorage();
    const first = feedClientId(storage, clock, () => 'uuid-1');
    expect(first).toBe('uuid-1');
    expect(feedClientId(storage, clock, () => 'uuid-2')).toBe('uuid-1');
    expect(storage.getItem(FEED_CLIENT_ID_KEY)).toBe('uuid-1');
  });

  it.each([
    { name: 'without UUIDs: "c", the time in base 36, six random characters', storage: () => new MemoryStorage(), uuid: null, want: 'c1000' + 'i'.repeat(6) },
    { name: 'storage failing: "c" and eight random characters', storage: () => Object.assign(new FlakyStorage(), { failing: true }), uuid: () => 'uuid', want: 'c' + 'i'.repeat(8) },
  ])('$name', ({ storage, uuid, want }) => expect(feedClientId(storage(), clock, uuid)).toBe(want));
});
