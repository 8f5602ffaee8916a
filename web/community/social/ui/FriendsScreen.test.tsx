// @vitest-environment jsdom
// The social hub follows the address: the route at mount, a pushed entry per move, the
// browser's back button, the `navigate_social` event, and the clean-up after leaving that a
// quick remount cancels.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { FriendsScreen } from './FriendsScreen';
import { button, cleanup, mountRoot, text } from '../../../core/base/testing/dom';

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  setWebStorage(new MemoryStorage());
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
  window.history.replaceState(null, '', '/');
});

const current = () => host.querySelector('[aria-current="page"]')?.textContent;
const press = (name: string) => act(() => button(name)!.click());
const waitForTimers = () => act(() => new Promise((r) => setTimeout(r, 5)));

describe('the social hub', () => {
  it('opens Home Port for an unreadable route: without a vessel, the home-marina card', () => {
    window.history.replaceState(null, '', '/?view=friends&social=bogus');
    act(() => root.render(<FriendsScreen />));
    expect(current()).toBe('Home Port');
    expect(text()).toContain('A home marina belongs to a vessel: its board, its roster and its chat are for the boats there');
  });

  it('pushes a history entry per move and goes back with the browser', async () => {
    window.history.replaceState(null, '', '/?view=friends');
    act(() => root.render(<FriendsScreen />));
    const before = window.history.length;
    press('People');
    expect(window.location.search).toBe('?view=friends&social=people');
    expect(window.history.length).toBe(before + 1);
    expect(current()).toBe('People');

    window.history.replaceState(null, '', '/?view=friends&social=port');
    await act(async () => window.dispatchEvent(new PopStateEvent('popstate')));
    expect(current()).toBe('Home Port');

    act(() => raiseWindowEvent(WINDOW_EVENTS.navigateSocial, 'chats/new-dm'));
    expect(current()).toBe('Chats');
    act(() => raiseWindowEvent(WINDOW_EVENTS.navigateSocial, 'not/a/route'));
    expect(current()).toBe('Chats');
  });

  it('the map is full screen, and its “Back to friends” goes back to People', () => {
    window.history.replaceState(null, '', '/?view=friends&social=map');
    act(() => root.render(<FriendsScreen />));
    expect(host.querySelector('nav')).toBeNull();
    expect(text()).toContain('The map needs your vessel’s position.');
    act(() => (host.querySelector('[aria-label="Back to friends"]') as HTMLButtonElement).click());
    expect(current()).toBe('People');
    expect(window.location.search).toBe('?view=friends&social=people');
  });

  it('takes the route out of the address after leaving, but not when mounted again at once', async () => {
    window.history.replaceState(null, '', '/?view=friends&social=you#x');
    act(() => root.render(<FriendsScreen />));
    act(() => root.render(<></>));
    act(() => root.render(<FriendsScreen />));
    await waitForTimers();
    expect(window.location.search).toBe('?view=friends&social=you');

    act(() => root.render(<></>));
    await waitForTimers();
    expect(window.location.search).toBe('?view=friends');
    expect(window.location.hash).toBe('#x');
  });
});
