// @vitest-environment jsdom
// The pending invitations on a manual clock, with the feed played by the test: what is
// shown, what expires, and what the e-mail link leaves in session storage.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createManualClock, type ManualClock } from '../base/clock';
import { MemoryStorage } from '../base/webStorage';
import { makeDocSnapshot, makeQuerySnapshot, type DocSnapshot, type QuerySnapshot } from '../cloud/cloudSnapshots';
import { PendingInvitations } from './PendingInvitations';
import { PENDING_INVITE_KEY, type PendingInvitesDeps } from './usePendingInvites';
import { cleanup, mountRoot, text } from '../base/testing/dom';

let host: HTMLDivElement;
let root: Root;
let clock: ManualClock;
let session: MemoryStorage;
let address: string;
let docListeners: Map<string, (s: DocSnapshot) => void>;
let queryListener: ((s: QuerySnapshot) => void) | null;
let deps: Partial<PendingInvitesDeps>;

const user = { uid: 'u2', email: 'crew@example.com' };

function invite(id: string, fields: Record<string, unknown> = {}) {
  return {
    vehicleId: 'v1',
    vehicleName: 'Osprey',
    role: 'control',
    invitedBy: 'u1',
    invitedByEmail: 'olga@example.com',
    inviteeEmail: 'crew@example.com',
    status: 'pending',
    createdAt: clock.now(),
    expiresAt: clock.now() + 60_000,
    ...fields,
  };
}

beforeEach(() => {
  ({ host, root } = mountRoot());
  clock = createManualClock();
  session = new MemoryStorage();
  address = 'https://app.quaybright.test/?view=friends';
  docListeners = new Map();
  queryListener = null;
  deps = {
    session,
    clock,
    location: () => ({ href: address }),
    replaceAddress: (url) => {
      address = url;
    },
    watchDoc: (path, next) => {
      docListeners.set(path, next);
      return () => docListeners.delete(path);
    },
    watchQuery: (_q, next) => {
      queryListener = next;
      return () => {
        queryListener = null;
      };
    },
  };
});
afterEach(() => {
  cleanup();
});

function listed(...docs: [string, Record<string, unknown>][]) {
  act(() => queryListener!(makeQuerySnapshot(docs.map(([id, d]) => makeDocSnapshot(`invites/${id}`, d)))));
}

describe('pending invitations', () => {
  it('hides an invitation once its expiry passes, though it still says "pending"', async () => {
    await act(async () => root.render(<PendingInvitations user={user} deps={deps} />));
    listed(['inv_a', invite('inv_a')]);
    expect(text()).toContain("You've been invited aboard");
    expect(text()).toContain('Osprey — Monitor & Control');
    expect(text()).toContain('from olga@example.com');
    act(() => clock.advance(60_001));
    expect(text()).toBe('');
  });

  it('shows the linked invitation first, and removes the link from the address', async () => {
    address = 'https://app.quaybright.test/?invite=inv_link&view=friends';
    await act(async () => root.render(<PendingInvitations user={user} deps={deps} />));
    expect(session.getItem(PENDING_INVITE_KEY)).toBe('inv_link');
    expect(address).toBe('https://app.quaybright.test/?view=friends');
    act(() => docListeners.get('invites/inv_link')!(makeDocSnapshot('invites/inv_link', invite('inv_link', { vehicleName: 'Linked' }))));
    listed(['inv_a', invite('inv_a')], ['inv_link', invite('inv_link', { vehicleName: 'Linked' })]);
    const titles = [...host.querySelectorAll('.invite-title')].map((e) => e.textContent);
    expect(titles).toEqual(['Linked — Monitor & Control', 'Osprey — Monitor & Control']);
  });

  it('a link to an invitation that was already settled is forgotten', async () => {
    session.setItem(PENDING_INVITE_KEY, 'inv_done');
    await act(async () => root.render(<PendingInvitations user={user} deps={deps} />));
    act(() => docListeners.get('invites/inv_done')!(makeDocSnapshot('invites/inv_done', invite('inv_done', { status: 'accepted' }))));
    expect(session.getItem(PENDING_INVITE_KEY)).toBeNull();
    expect(text()).toBe('');
  });

  it('an ownership transfer cannot be accepted before Yes or No', async () => {
    await act(async () => root.render(<PendingInvitations user={user} deps={deps} />));
    listed(['inv_o', invite('inv_o', { kind: 'ownership', marinaId: 'm1', marinaName: 'Harbour Marina' })]);
    const accept = () => [...host.querySelectorAll('button')].find((b) => b.textContent === 'Accept')!;
    expect(text()).toContain('Osprey — Ownership transfer');
    expect(text()).toContain('from Harbour Marina (olga@example.com)');
    expect(text()).toContain('Choose Yes or No to accept.');
    expect(accept().disabled).toBe(true);
    const yes = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Yes')!;
    act(() => yes.click());
    expect(accept().disabled).toBe(false);
    expect(text()).toContain('Share device health with Harbour Marina');
  });
});
