import { describe, expect, it } from 'vitest';

import {
  backTargetOf,
  chooseFrameScreen,
  chooseStartPanel,
  DEMO_FAILED,
  DEMO_UNAVAILABLE,
  demoFailureText,
  headerTitle,
  initialRoute,
  isNarrowWidth,
  navigateByDetail,
  screenKey,
  shownView,
  tabsFor,
  unreadBadgeTitle,
  withoutDemoParam,
  type Route,
} from './routing';

const start: Route = { view: 'systems', section: 'dashboard', tab: 'vehicle' };

describe('the starting view', () => {
  it.each([
    { param: 'high_water', social: false, vessel: true, want: { view: 'systems', section: 'flood', tab: 'vehicle' } },
    { param: 'crew', social: false, vessel: true, want: { view: 'settings', section: 'dashboard', tab: 'crew' } },
    { param: 'bogus', social: false, vessel: true, want: start },
    { param: null, social: false, vessel: false, want: start },
    { param: 'bogus', social: true, vessel: false, want: { ...start, view: 'friends' } },
    { param: null, social: true, vessel: true, want: start },
    { param: 'trips', social: true, vessel: false, want: { ...start, view: 'trips' } },
  ])('view=$param, social member $social, vessel $vessel', ({ param, social, vessel, want }) =>
    expect(initialRoute({ viewParam: param, socialMember: social, hasVehicle: vessel })).toEqual(want),
  );
});

describe('navigate_view', () => {
  const at: Route = { view: 'settings', section: 'power', tab: 'crew' };
  it.each([
    { detail: 'high_water', want: { view: 'systems', section: 'flood', tab: 'crew' } },
    { detail: 'settings', want: { view: 'settings', section: 'power', tab: 'crew' } },
    { detail: 'devices', want: { view: 'settings', section: 'power', tab: 'devices' } },
    { detail: 'anchor', want: { view: 'anchor', section: 'power', tab: 'crew' } },
    { detail: 'nowhere', want: null },
    { detail: { view: 'hub' }, want: null },
    { detail: ['hub'], want: null },
    { detail: undefined, want: null },
  ])('$detail', ({ detail, want }) => expect(navigateByDetail(at, detail)).toEqual(want));
});

describe('what a social-only member sees', () => {
  it.each([
    ['settings', 'friends'],
    ['systems', 'friends'],
    ['alerts', 'friends'],
    ['hub', 'friends'],
    ['anchor', 'friends'],
    ['friends', 'friends'],
    ['account', 'account'],
    ['trips', 'trips'],
    ['trip-settings', 'trip-settings'],
    ['quiet', 'quiet'],
    ['help', 'help'],
  ] as const)('%s shows %s', (view, want) => {
    expect(shownView(view, true)).toBe(want);
    expect(shownView(view, false)).toBe(view);
  });

  it('has only the Community and Trips tabs', () => {
    expect(tabsFor(true).map((t) => t.label)).toEqual(['Community', 'Trips']);
    expect(tabsFor(false).map((t) => t.label)).toEqual(['Vessel', 'Community', 'Trips']);
  });
});

describe('ways back', () => {
  it.each([
    ['anchor', 'alerts', { view: 'systems', section: 'location' }],
    ['away', 'alerts', { view: 'systems', section: 'location' }],
    ['underway', 'alerts', { view: 'systems', section: 'location' }],
    ['hub', 'alerts', { view: 'settings', tab: 'vehicle' }],
    ['trip-settings', 'alerts', { view: 'trips' }],
    ['quiet', 'alerts', { view: 'alerts' }],
    ['quiet', 'quiet', { view: 'systems' }],
    ['systems', 'alerts', null],
  ] as const)('%s (last view %s)', (view, last, want) => expect(backTargetOf(view, last)).toEqual(want));
});

describe('header name', () => {
  it.each([
    [320, 'Quaybright', '1.05rem'],
    [640, 'Quaybright', '1.05rem'],
    [641, 'QUAYBRIGHT', '1.4rem'],
    [1280, 'QUAYBRIGHT', '1.4rem'],
  ])('%i px', (width, text, fontSize) => expect(headerTitle(isNarrowWidth(width))).toEqual({ text, fontSize }));
});

describe('Community badge', () => {
  it.each([
    [0, null],
    [-2, null],
    [Number.NaN, null],
    [1, '1 conversation with something new'],
    [2, '2 conversations with something new'],
  ])('%d', (n, want) => expect(unreadBadgeTitle(n)).toBe(want));
});

describe('screen trail keys', () => {
  it.each([
    [{ ...start, section: 'flood' }, null, 'systems:flood'],
    [{ ...start, view: 'settings', tab: 'crew' }, null, 'settings:crew'],
    [{ ...start, view: 'alerts' }, 'chats', 'alerts'],
    [{ ...start, view: 'friends' }, null, 'friends'],
    [{ ...start, view: 'friends' }, 'chats/t_9Xk2/info', 'friends:chats:info'],
    [{ ...start, view: 'friends' }, 'marina/m-1/-bad/dock-list/Crew', 'friends:marina:dock-list'],
  ] as const)('%j with social=%s', (route, social, want) => expect(screenKey(route as Route, social)).toBe(want));
});

describe('the demo link', () => {
  it.each([
    ['https://app.example/index.html?demo=1', '/index.html'],
    ['https://app.example/?a=b%20c&demo=1&x=y+z#frag', '/?a=b%20c&x=y+z#frag'],
    ['https://app.example/p?demo=1&demo=1#a?demo=1', '/p#a?demo=1'],
    ['qb://localhost/index.html?view=alerts&demo=1', '/index.html?view=alerts'],
    ['https://app.example/?demo=0', null],
    ['https://app.example/?demo=yes&a=1', null],
    ['https://app.example/#demo=1', null],
    ['https://app.example/', null],
  ])('%s', (href, want) => expect(withoutDemoParam(href)).toBe(want));

  it.each([
    [{ code: 'auth/user-not-found', message: 'x' }, DEMO_UNAVAILABLE],
    [{ code: 'auth/invalid-credential' }, DEMO_UNAVAILABLE],
    [{ code: 'auth/wrong-password' }, DEMO_UNAVAILABLE],
    [{ code: 'auth/network-request-failed', message: 'Firebase: network' }, 'Firebase: network'],
    [new Error(''), DEMO_FAILED],
    [null, DEMO_FAILED],
  ])('opening the demo failed with %j', (err, want) => expect(demoFailureText(err)).toBe(want));
});

describe('which screen', () => {
  const base = { waiting: false, signedIn: true, needsEmailVerification: false, hasVehicle: true, socialOnly: false };
  it.each([
    [{ waiting: true, signedIn: false }, 'waiting'],
    [{ needsEmailVerification: true }, 'verify-email'],
    [{ needsEmailVerification: true, hasVehicle: false }, 'verify-email'],
    [{ hasVehicle: false }, 'start'],
    [{ signedIn: false, hasVehicle: false }, 'start'],
    [{ hasVehicle: false, socialOnly: true }, 'app'],
    [{}, 'app'],
    [{ signedIn: false }, 'start'],
    [{ signedIn: false, socialOnly: true }, 'start'],
    [{ signedIn: false, needsEmailVerification: true }, 'start'],
  ])('%j', (over, want) => expect(chooseFrameScreen({ ...base, ...over })).toBe(want));

  it.each([
    [false, 'loading', 'signed-out'],
    [true, 'loading', 'loading'],
    [true, 'unavailable', 'unavailable'],
    [true, 'choice', 'chooser'],
  ] as const)('start column, signed in %s, start-up %s', (signedIn, startup, want) =>
    expect(chooseStartPanel(signedIn, startup)).toBe(want),
  );
});
