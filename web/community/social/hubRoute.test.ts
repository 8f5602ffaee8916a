// The hub's route in the address.

import { describe, expect, it } from 'vitest';

import { hrefWithRoute, hrefWithoutRoute, hubSection, routeFromHref, unreadTitle } from './hubRoute';

describe('the route in the address', () => {
  it.each([
    { href: 'https://a.test/?view=friends', want: { at: 'port' } },
    { href: 'https://a.test/?social=nowhere/at/all', want: { at: 'port' } },
    { href: 'https://a.test/?social=chats/..', want: { at: 'port' } },
    { href: 'https://a.test/?social=people', want: { at: 'people' } },
    { href: 'https://a.test/?social=chats/t_1', want: { at: 'thread', id: 't_1' } },
    { href: 'https://a.test/?social=port/marina/marina1', want: { at: 'place', kind: 'marina', id: 'marina1', section: 'board' } },
  ])('$href opens $want.at', ({ href, want }) => expect(routeFromHref(href)).toEqual(want));

  it('writes the route beside the other parameters and keeps the fragment', () => {
    expect(hrefWithRoute('https://a.test/app?view=friends&x=1#top', { at: 'new-dm' })).toBe(
      'https://a.test/app?view=friends&x=1&social=chats%2Fnew-dm#top',
    );
    expect(hrefWithoutRoute('https://a.test/app?social=you&view=friends#top')).toBe('https://a.test/app?view=friends#top');
    expect(hrefWithoutRoute('https://a.test/app?view=friends')).toBeNull();
  });

  it.each([
    [{ at: 'stays' }, 'port'],
    [{ at: 'services', marinaId: 'm' }, 'port'],
    [{ at: 'new-group' }, 'chats'],
    [{ at: 'map' }, 'map'],
    [{ at: 'you' }, 'you'],
  ] as const)('%o is in the %s section', (route, section) => expect(hubSection(route)).toBe(section));

  it.each([
    [1, '1 conversation with something new'],
    [3, '3 conversations with something new'],
  ])('%i unread reads "%s"', (n, want) => expect(unreadTitle(n)).toBe(want));
});
