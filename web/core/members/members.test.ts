import { describe, expect, it } from 'vitest';

import type { CloudCallOptions } from '../cloud/cloudClient';
import { createInvite, notifySharing, removeMember, type MemberCallOptions } from './memberCalls';
import {
  cannotDoLine,
  cannotDoPhrases,
  effectiveInviteStatus,
  membersOfVesselDoc,
  ownerOfVesselDoc,
  roleFromVesselDoc,
  roleLabel,
  standingOnVessel,
} from './memberDocs';

describe('owner and role from the vessel document', () => {
  it.each([
    { name: 'no owner, one allowed user', doc: { allowedUsers: ['a'] }, owner: 'a' },
    { name: 'no owner, two allowed users', doc: { allowedUsers: ['a', 'b'] }, owner: null },
    { name: 'the owner field decides', doc: { owner: 'b', allowedUsers: ['a'] }, owner: 'b' },
    { name: 'no document', doc: null, owner: null },
  ])('owner: $name', ({ doc, owner }) => expect(ownerOfVesselDoc(doc)).toBe(owner));

  it.each([
    { name: 'the entry’s role', doc: { members: { u: { role: 'control' } } }, role: 'control' },
    { name: 'an entry without a role', doc: { members: { u: { email: 'u@x.test' } } }, role: 'monitor' },
    { name: 'an unknown role, uid allowed', doc: { members: { u: { role: 'captain' } }, allowedUsers: ['u'] }, role: 'coowner' },
    { name: 'an unknown role, uid not allowed', doc: { members: { u: { role: 'captain' } } }, role: null },
    { name: 'only in allowedUsers', doc: { allowedUsers: ['o', 'u'] }, role: 'coowner' },
    { name: 'a non-member', doc: { owner: 'o', allowedUsers: ['o'], members: { o: { role: 'coowner' } } }, role: null },
  ])('role: $name', ({ doc, role }) => expect(roleFromVesselDoc(doc, 'u')).toBe(role));

  it('lists members in order, an entry without a role as "Monitor only" and without an address as unknown', () => {
    const list = membersOfVesselDoc({ members: { a: { role: 'coowner', email: 'a@x.test' }, b: {} } });
    expect(list).toEqual([
      { uid: 'a', role: 'coowner', email: 'a@x.test' },
      { uid: 'b', role: 'monitor', email: '(unknown)' },
    ]);
    expect(roleLabel(list[1].role)).toBe('Monitor only');
  });

  it.each([
    { name: 'owner by the document', doc: { owner: 'u', members: { u: { role: 'monitor' } } }, want: { isOwner: true, administers: true } },
    { name: 'no owner known, a co-owner', doc: { allowedUsers: ['u', 'v'] }, want: { isOwner: true, administers: true } },
    { name: 'another owner, a co-owner', doc: { owner: 'o', members: { u: { role: 'coowner' } } }, want: { isOwner: false, administers: true } },
    { name: 'another owner, an admin', doc: { owner: 'o', members: { u: { role: 'admin' } } }, want: { isOwner: false, administers: false } },
    { name: 'a stranger', doc: { owner: 'o', allowedUsers: ['o', 'v'] }, want: { isOwner: false, administers: false } },
  ])('standing: $name', ({ doc, want }) => expect(standingOnVessel(doc, 'u')).toMatchObject(want));
});

describe('the "They won’t be able to" line', () => {
  it('lists ten phrases for a quiet monitor and only the hand-over for a co-owner', () => {
    expect(cannotDoPhrases('monitor_quiet')).toHaveLength(10);
    expect(cannotDoLine('coowner')).toBe('They won’t be able to transfer the vessel.');
    expect(cannotDoLine('admin')).toBe(
      'They won’t be able to transfer the vessel, invite or remove people, add friends, add devices, see passwords, change the router’s network, rename the Wi-Fi.',
    );
  });
});

describe('effective invitation status', () => {
  it.each([
    { status: 'pending', expiresAt: 2000, want: 'pending' },
    { status: 'pending', expiresAt: 1000, want: 'expired' },
    { status: 'pending', expiresAt: NaN, want: 'expired' },
    { status: 'accepted', expiresAt: 2000, want: 'accepted' },
  ])('$status until $expiresAt at 1000 → $want', ({ status, expiresAt, want }) =>
    expect(effectiveInviteStatus({ status, expiresAt }, 1000)).toBe(want),
  );
});

/** A cloud that records each call and answers from a table of paths. */
function recordingCloud(answers: Record<string, { status: number; body: unknown }> = {}) {
  const calls: { method: string; path: string; body: unknown }[] = [];
  const cloud: CloudCallOptions = {
    getIdToken: () => 'token',
    fetchFn: async (url, init) => {
      const path = new URL(url).pathname;
      calls.push({ method: String(init.method), path, body: init.body ? JSON.parse(String(init.body)) : undefined });
      const a = answers[`${init.method} ${path}`] ?? { status: 200, body: { ok: true } };
      return { status: a.status, text: async () => JSON.stringify(a.body) };
    },
  };
  return { calls, cloud };
}

const me = { uid: 'u1', email: 'Skipper@Example.com' };

describe('membership calls', () => {
  it.each([
    { email: 'skipper@EXAMPLE.com ', error: "You can't invite yourself" },
    { email: 'no-at-sign', error: 'Enter a valid email address' },
  ])('"$email" is refused before any request', async ({ email, error }) => {
    const { calls, cloud } = recordingCloud();
    await expect(createInvite({ vid: 'v1', vehicleName: 'Osprey', email, role: 'monitor' }, { user: me, cloud })).rejects.toThrow(error);
    expect(calls).toEqual([]);
  });

  it('refuses a signed-out caller', async () => {
    const { calls, cloud } = recordingCloud();
    await expect(createInvite({ vid: 'v1', vehicleName: 'O', email: 'a@b.c', role: 'monitor' }, { user: null, cloud })).rejects.toThrow(
      'Must be logged in',
    );
    expect(calls).toEqual([]);
  });

  it('records the owner first (an unknown vessel is fine), creates the invitation and tells the cloud', async () => {
    const { calls, cloud } = recordingCloud({
      'POST /api/vehicles/v1/members/ensure-owner': { status: 404, body: { code: 'not_found', error: 'No such vessel.' } },
      'POST /api/invites': { status: 200, body: { invite: { id: 'inv_1', createdAt: 5, expiresAt: 9 } } },
    });
    const invite = await createInvite({ vid: 'v1', vehicleName: 'Osprey', email: ' Crew@Example.com', role: 'control' }, { user: me, cloud });
    expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual([
      'POST /api/vehicles/v1/members/ensure-owner',
      'POST /api/invites',
      'POST /api/sharing/notify',
    ]);
    expect(calls[1].body).toEqual({ vehicleId: 'v1', vehicleName: 'Osprey', inviteeEmail: 'crew@example.com', role: 'control' });
    expect(calls[2].body).toEqual({ inviteId: 'inv_1', event: 'created' });
    expect(invite).toMatchObject({ id: 'inv_1', status: 'pending', invitedBy: 'u1', invitedByEmail: 'Skipper@Example.com', expiresAt: 9 });
  });

  it('another refusal of ensure-owner stops the invitation', async () => {
    const { calls, cloud } = recordingCloud({
      'POST /api/vehicles/v1/members/ensure-owner': { status: 403, body: { code: 'forbidden_role', error: 'Not yours.' } },
    });
    await expect(createInvite({ vid: 'v1', vehicleName: 'O', email: 'a@b.c', role: 'monitor' }, { user: me, cloud })).rejects.toThrow('Not yours.');
    expect(calls).toHaveLength(1);
  });

  it('a removal refreshes the hub keys and the crew chat, whose failures are ignored', async () => {
    const { calls, cloud } = recordingCloud({
      'POST /api/hub/keys/refresh': { status: 500, body: { code: 'internal', error: 'down' } },
      'POST /api/messaging/sync-crew': { status: 503, body: { code: 'unavailable', error: 'down' } },
    });
    await removeMember('v1', 'u2', { user: me, cloud });
    expect(calls.map((c) => `${c.method} ${c.path}`).sort()).toEqual([
      'DELETE /api/vehicles/v1/members/u2',
      'POST /api/hub/keys/refresh',
      'POST /api/messaging/sync-crew',
    ]);
    expect(calls.find((c) => c.path === '/api/hub/keys/refresh')?.body).toEqual({ vid: 'v1' });
  });

  it('a failed notice is logged with its status and never raised', async () => {
    const { cloud } = recordingCloud({ 'POST /api/sharing/notify': { status: 502, body: { code: 'x', error: 'y' } } });
    const lines: string[] = [];
    const opts: MemberCallOptions = { user: me, cloud, log: (l) => lines.push(l) };
    await notifySharing('inv_1', 'declined', opts);
    expect(lines).toEqual(['sharing notify (declined) failed: HTTP 502']);
  });
});
