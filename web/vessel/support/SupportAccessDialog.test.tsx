// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import type { SupportRequest } from './supportAccess';
import { SupportAccessDialog, type SupportAccessCalls } from './SupportAccessDialog';
import { button, cleanup, flush as settle, mountRoot } from '../../core/base/testing/dom';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

const request = (sid: string, patch: Partial<SupportRequest> = {}): SupportRequest => ({
  sid: sid.padEnd(22, '0'),
  deviceKind: 'station',
  deviceId: 'st-1',
  state: 'requested',
  minutes: 45,
  reason: 'Checking the valve schedule',
  consent: null,
  expiresAt: null,
  deviceName: 'Nav PC',
  ...patch,
});

function calls(list: SupportRequest[]) {
  const c = {
    list: vi.fn(async () => ({ ok: true as const, body: [...list] })),
    approve: vi.fn(async () => ({ ok: true as const, body: {} })),
    deny: vi.fn(async () => ({ ok: false as const, error: 'Failed (500)' })),
    end: vi.fn(async () => ({ ok: true as const, body: {} })),
  } satisfies SupportAccessCalls;
  return c;
}

it('renders nothing until a request arrives, then shows it on the refresh event', async () => {
  const list: SupportRequest[] = [];
  const c = calls(list);
  act(() => root.render(<SupportAccessDialog signedIn calls={c} />));
  await settle();
  expect(host.innerHTML).toBe('');
  list.push(request('a'));
  act(() => raiseWindowEvent(WINDOW_EVENTS.supportRequestsRefresh));
  await settle();
  expect(host.textContent).toContain('Quaybright support asks to connect to Nav PC.');
  expect(host.textContent).toContain('Requested for 45 minutes');
  expect([...host.querySelectorAll('option')].map((o) => o.textContent)).toEqual(['30 minutes', '45 minutes']);
});

it('approves for the chosen length, and a failed deny says so under its request', async () => {
  const c = calls([request('b')]);
  act(() => root.render(<SupportAccessDialog signedIn calls={c} />));
  await settle();
  act(() => button('Approve')!.click());
  await settle();
  expect(c.approve).toHaveBeenCalledWith(expect.objectContaining({ minutes: 45 }), 45);
  act(() => button('Deny')!.click());
  await settle();
  expect(host.querySelector('[role="alert"]')?.textContent).toBe('That did not work. Try again.');
  expect(c.list.mock.calls.length).toBeGreaterThanOrEqual(3);
});

it('ends an open session, names its end, and Close hides what was shown', async () => {
  const c = calls([request('c', { state: 'open', consent: 'override', expiresAt: Date.UTC(2026, 0, 1, 12, 30) })]);
  act(() => root.render(<SupportAccessDialog signedIn calls={c} />));
  await settle();
  expect(host.textContent).toContain('Quaybright support opened access to Nav PC without your approval.');
  expect(host.textContent).toMatch(/may connect until \d?\d:\d\d( [AP]M)?\./);
  act(() => button('End session')!.click());
  await settle();
  expect(host.textContent).toContain('The support session on Nav PC has ended.');
  act(() => button('Close')!.click());
  expect(host.innerHTML).toBe('');
});
