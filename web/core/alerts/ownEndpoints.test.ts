import { describe, expect, it } from 'vitest';

import { ALL_CATEGORY_KEYS, CRITICAL_CATEGORY_KEYS } from './categories';
import { addNotifyEndpoint, type NotifyEndpoint } from './endpoints';
import {
  ensureOwnPushEndpoint,
  moveMessagingEndpoint,
  othersEndpoints,
  ownRowSummary,
  setOwnChannel,
  toggleOwnCategory,
  type OwnRow,
} from './ownEndpoints';

const row = (channel: OwnRow['channel'], address: string | null, verified = false): OwnRow => ({ uid: 'm1', channel, address, verified });
const entry = (channel: NotifyEndpoint['channel'], address: string, memberUid: string | undefined, categories: string[], extra = {}): NotifyEndpoint => ({
  id: `${channel}:${address}`,
  channel,
  address,
  label: 'Me',
  categories,
  verified: false,
  ...(memberUid ? { memberUid } : {}),
  ...extra,
});

describe('own rows', () => {
  it('switching SMS on adds a "Me" entry with the critical categories; off removes it', () => {
    const on = setOwnChannel([], row('sms', '+15551234567', true), true);
    expect(on.endpoints).toEqual([entry('sms', '+15551234567', 'm1', [...CRITICAL_CATEGORY_KEYS], { verified: true })]);
    expect(setOwnChannel(on.endpoints, row('sms', '+15551234567', true), false).endpoints).toEqual([]);
  });

  it('switching push off keeps the entry without categories; on again gives every category', () => {
    const list = ensureOwnPushEndpoint([], 'm1', true)!;
    const off = setOwnChannel(list, row('push', 'm1'), false).endpoints;
    expect(off).toEqual([{ ...list[0], categories: [] }]);
    expect(setOwnChannel(off, row('push', 'm1'), true).endpoints[0].categories).toEqual([...ALL_CATEGORY_KEYS]);
  });

  it('an e-mail row without its own verification still counts as verified; a missing address adds nothing', () => {
    expect(setOwnChannel([], row('email', 'me@example.com'), true).endpoints[0].verified).toBe(true);
    expect(setOwnChannel([], row('sms', '+15551234567', false), true).endpoints[0].verified).toBe(false);
    expect(setOwnChannel([], row('sms', null), true)).toEqual({ endpoints: [], error: null });
  });

  it('a category toggled on a channel without an entry adds one; the last one off removes a non-push entry', () => {
    const added = toggleOwnCategory([], row('whatsapp', '+15551234567'), 'climate', true).endpoints;
    expect(added).toEqual([entry('whatsapp', '+15551234567', 'm1', ['climate'], { verified: false })]);
    expect(toggleOwnCategory(added, row('whatsapp', '+15551234567'), 'climate', false).endpoints).toEqual([]);
    const push = ensureOwnPushEndpoint([], 'm1', false)!;
    const one = toggleOwnCategory(push, row('push', 'm1'), 'flood', true).endpoints;
    expect(toggleOwnCategory(one, row('push', 'm1'), 'flood', false).endpoints).toEqual(push);
  });

  it('a monitor’s own push starts empty, an owner’s with all eleven, and is added once', () => {
    expect(ensureOwnPushEndpoint([], 'm1', false)![0]).toMatchObject({ id: 'push:m1', label: 'This account', categories: [], verified: true, memberUid: 'm1' });
    const owner = ensureOwnPushEndpoint([], 'o1', true)!;
    expect(owner[0].categories).toHaveLength(11);
    expect(ensureOwnPushEndpoint(owner, 'o1', true)).toBeNull();
    expect(ownRowSummary(owner[0])).toBe('Everything');
    expect(ownRowSummary(entry('sms', '+15551234567', 'm1', ['flood', 'battery']))).toBe('2 of 11');
  });

  it('others’ destinations are everything but the member’s own, voice always included', () => {
    const list = [entry('push', 'm1', 'm1', []), entry('voice', '+15551234567', 'm1', []), entry('email', 'b@x.org', 'b', [])];
    expect(othersEndpoints(list, 'm1').map((e) => e.channel)).toEqual(['voice', 'email']);
  });
});

describe('moving the text-message destination', () => {
  const other = entry('email', 'x@example.com', 'o', ['flood']);
  it.each([
    {
      name: 'SMS becomes WhatsApp in its place with its categories',
      list: [other, entry('sms', '+15551234567', 'm1', ['flood', 'battery']), entry('push', 'm1', 'm1', [])],
      preferred: 'whatsapp' as const,
      want: [other, entry('whatsapp', '+15551234567', 'm1', ['flood', 'battery'], { verified: true }), entry('push', 'm1', 'm1', [])],
    },
    {
      name: 'an existing preferred entry takes the union, at the first dropped entry’s place',
      list: [entry('whatsapp', '+15551234567', 'm1', ['climate'], { label: 'Mine' }), other, entry('sms', '+15551234567', 'm1', ['flood'])],
      preferred: 'whatsapp' as const,
      want: [entry('whatsapp', '+15551234567', 'm1', ['climate', 'flood'], { label: 'Mine', verified: true }), other],
    },
    {
      name: 'nothing on the other channel changes nothing',
      list: [other, entry('sms', '+15551234567', 'm1', ['flood'])],
      preferred: 'sms' as const,
      want: [other, entry('sms', '+15551234567', 'm1', ['flood'])],
    },
    {
      name: 'another member’s SMS stays',
      list: [entry('sms', '+15550000000', 'o', ['flood'])],
      preferred: 'whatsapp' as const,
      want: [entry('sms', '+15550000000', 'o', ['flood'])],
    },
  ])('$name', ({ list, preferred, want }) => expect(moveMessagingEndpoint(list, 'm1', preferred, true)).toEqual(want));

  it('an added e-mail keeps the add rules', () => {
    expect(addNotifyEndpoint([other], { channel: 'email', address: 'X@example.com' }).error).toBe('That destination is already on the list.');
  });
});
