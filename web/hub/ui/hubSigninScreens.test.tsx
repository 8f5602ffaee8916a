// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HANDOFF_REQUEST_KEY, HANDOFF_TEXTS, HandoffError, readHubSigninRequest, type HandoffCreateAnswer } from '../hubHandoff';
import type { ApprovalPorts } from '../hubSigninApproval';
import { HubSessionBadge } from './HubSessionBadge';
import { HubSigninApproval } from './HubSigninApproval';
import { HubSignInPage } from './HubSignInPage';
import { button, cleanup, flush as settle, mountRoot, text, typeNow as type } from '../../core/base/testing/dom';

const STATE = 'st4te_' + 'x'.repeat(26);
const CODE = 'c'.repeat(43);

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  sessionStorage.clear();
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  window.history.replaceState(null, '', '/');
});

const answer: HandoffCreateAnswer = {
  code: CODE,
  returnOrigin: 'http://10.0.0.5:8080',
  host: '10.0.0.5:8080',
  vesselName: 'Osprey',
  hubName: null,
  sameNetwork: false,
  callerIsOwner: false,
  callerRole: 'monitor',
};

function approvalPorts() {
  const ports = {
    create: vi.fn(async () => answer),
    approve: vi.fn(() => new Promise<void>(() => {})),
    dropRequest: vi.fn(() => sessionStorage.removeItem(HANDOFF_REQUEST_KEY)),
    navigate: vi.fn(),
  } satisfies ApprovalPorts;
  return ports;
}

describe('HubSigninApproval', () => {
  beforeEach(() => sessionStorage.setItem(HANDOFF_REQUEST_KEY, JSON.stringify({ state: STATE, returnUrl: 'http://10.0.0.5:8080' })));

  it('asks a signed-out member to sign in first, without a request', async () => {
    const ports = approvalPorts();
    act(() => root.render(<HubSigninApproval signedIn={false} ports={ports} />));
    await settle();
    expect(text()).toContain('Sign in to continue signing in to your boat’s hub.');
    expect(ports.create).not.toHaveBeenCalled();
  });

  it('shows the hub, both warnings, and allows only a well-formed code', async () => {
    const ports = approvalPorts();
    act(() => root.render(<HubSigninApproval signedIn ports={ports} />));
    await settle();
    expect(host.querySelector('h2')?.textContent).toBe('Sign in to Quaybright on your boat’s hub at 10.0.0.5:8080?');
    expect(text()).toContain('Hub: unnamed hub on Osprey (names set by the boat’s crew)');
    expect(text()).toContain('You’re not this boat’s owner.');
    expect(text()).toContain('You are not on this boat’s network.');
    type('#hub-handoff-code', 'ABG123');
    expect(button('Allow')!.disabled).toBe(true);
    type('#hub-handoff-code', 'ab c12-3');
    expect(button('Allow')!.disabled).toBe(false);
    act(() => button('Allow')!.click());
    expect(ports.approve).toHaveBeenCalledWith(CODE, { allow: true, confirmCode: 'ABC-123' });
    expect(button('Signing in…')!.disabled).toBe(true);
  });

  it('Cancel drops the request and refuses the code without waiting for the answer', async () => {
    const ports = approvalPorts();
    act(() => root.render(<HubSigninApproval signedIn ports={ports} />));
    await settle();
    act(() => button('Cancel')!.click());
    expect(ports.approve).toHaveBeenCalledWith(CODE, { allow: false });
    expect(ports.dropRequest).toHaveBeenCalled();
    expect(readHubSigninRequest()).toBeNull();
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });

  it('keeps a code mismatch on screen after the request is dropped, until Close', async () => {
    const ports = approvalPorts();
    ports.approve.mockImplementation(() => Promise.reject(new HandoffError('Codes differ.', 'confirm_code_mismatch')));
    act(() => root.render(<HubSigninApproval signedIn ports={ports} />));
    await settle();
    type('#hub-handoff-code', 'abc123');
    act(() => button('Allow')!.click());
    await settle();
    expect(readHubSigninRequest()).toBeNull();
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Codes differ.');
    act(() => button('Close')!.click());
    expect(host.querySelector('[role="dialog"]')).toBeNull();
  });
});

describe('HubSignInPage', () => {
  it('refuses a return this tab did not start: sentence shown, fragment gone, no request', async () => {
    window.history.replaceState(null, '', `/?x=1#qbhandoff=${CODE}&state=${STATE}`);
    const redeem = vi.fn(async () => 'token');
    const finishPorts = { readState: () => sessionStorage.getItem('qb_hub_handoff_state'), clearState: () => {}, redeem, otherTabUid: async () => null, signIn: vi.fn() };
    act(() => root.render(<HubSignInPage finishPorts={finishPorts} />));
    await settle();
    expect(text()).toContain(HANDOFF_TEXTS.notStartedHere);
    expect(window.location.hash).toBe('');
    expect(window.location.search).toBe('?x=1');
    expect(redeem).not.toHaveBeenCalled();

    act(() => button('Try again')!.click());
    expect(text()).toMatch(/Your confirm code is [0-9A-F]{3}-[0-9A-F]{3}\. Check that the next page/);
  });

  it('shows the code of the state it keeps, and leaves with it', async () => {
    const saved: string[] = [];
    const went: string[] = [];
    act(() =>
      root.render(
        <HubSignInPage webAppUrl="https://app.example.com" startPorts={{ saveState: (s) => void saved.push(s), origin: () => 'http://10.0.0.5', go: (u) => void went.push(u) }} />,
      ),
    );
    expect(text()).toContain('You’ll sign in on app.example.com, then come straight back here.');
    act(() => button('Sign in with Quaybright')!.click());
    expect(saved).toHaveLength(1);
    expect(went[0]).toContain(`state=${saved[0]}`);
  });
});

it('HubSessionBadge shows while signed in and signs out', () => {
  const onSignOut = vi.fn();
  act(() => root.render(<HubSessionBadge signedIn onSignOut={onSignOut} />));
  expect(host.querySelector('[role="region"]')?.getAttribute('aria-label')).toBe('Hub session');
  expect(text()).toContain('You’re signed in on this boat’s hub. Sign out when you leave.');
  act(() => button('Sign out')!.click());
  return vi.waitFor(() => expect(onSignOut).toHaveBeenCalled());
});
