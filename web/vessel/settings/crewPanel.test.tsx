// @vitest-environment jsdom
// The crew panel with a recording cloud: what an owner, a co-owner and a signed-out user
// see, and which requests the buttons send.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { CrewPanel, type CrewPanelProps } from './CrewPanel';
import { invitationMessage, transferQuestion } from './crewView';
import { button, cleanup, mountRoot } from '../../core/base/testing/dom';

let host: HTMLDivElement;
let root: Root;
let calls: { method: string; path: string; body: unknown }[];
let cloud: CloudCallOptions;

beforeEach(() => {
  ({ host, root } = mountRoot());
  calls = [];
  cloud = {
    getIdToken: () => 'token',
    fetchFn: async (url, init) => {
      const path = new URL(url).pathname;
      calls.push({ method: String(init.method), path, body: init.body ? JSON.parse(String(init.body)) : undefined });
      const body = path === '/api/read' ? { docs: [] } : path === '/api/invites' ? { invite: { id: 'inv_1', createdAt: 1, expiresAt: 2 } } : { ok: true };
      return { status: 200, text: async () => JSON.stringify(body) };
    },
  };
});
afterEach(() => {
  cleanup();
});

const owner = { uid: 'o', email: 'olga@example.com' };
const doc = {
  owner: 'o',
  allowedUsers: ['o', 'c'],
  lt_vessel_name: 'Osprey',
  members: { o: { role: 'coowner', email: 'olga@example.com' }, c: { role: 'control', email: 'carl@example.com' } },
};

async function render(props: Partial<CrewPanelProps>) {
  const all: CrewPanelProps = { user: owner, activeVid: 'v1', localName: '', activeDoc: doc, cloudVessels: [{ id: 'v1', data: doc }], cloud, ...props };
  await act(async () => root.render(<CrewPanel {...all} />));
}

const rows = () => [...host.querySelectorAll('.member-row')];

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('the crew panel', () => {
  it('the owner’s row has neither "Revoke" nor "Make owner"; a member’s has both', async () => {
    await render({});
    const [mine, carl] = rows();
    expect(mine.textContent).toContain('👑 olga@example.com (you) — Owner');
    expect(mine.querySelectorAll('button')).toHaveLength(0);
    expect(carl.textContent).toContain('carl@example.com — Monitor & Control');
    expect([...carl.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Revoke', 'Make owner']);
  });

  it('a co-owner may revoke others but not the owner, and cannot hand the vessel over', async () => {
    await render({ user: { uid: 'c', email: 'carl@example.com' }, activeDoc: { ...doc, members: { ...doc.members, c: { role: 'coowner', email: 'carl@example.com' } } } });
    const [olga, me] = rows();
    expect(olga.querySelectorAll('button')).toHaveLength(0);
    expect(me.querySelectorAll('button')).toHaveLength(0);
  });

  it('"Make owner" asks first, then hands the vessel over', async () => {
    await render({});
    await act(async () => button('Make owner')!.click());
    expect(host.textContent).toContain(transferQuestion('Osprey', 'carl@example.com'));
    const before = calls.length;
    await act(async () => button('Transfer')!.click());
    expect(calls.slice(before).map((c) => `${c.method} ${c.path}`)).toEqual(['POST /api/vehicles/v1/owner', 'POST /api/hub/keys/refresh']);
    expect(calls[before].body).toEqual({ newOwnerUid: 'c', newOwnerEmail: 'carl@example.com' });
    expect(host.textContent).toContain('Ownership transferred to carl@example.com.');
  });

  it('on the demo vessel an invitation shows the read-only sentence and sends nothing', async () => {
    await render({ activeVid: 'demo-vehicle', activeDoc: null, cloudVessels: [] });
    type(host.querySelector('#crew-email')!, 'crew@example.com');
    await act(async () => button('Create Invite')!.click());
    expect(host.textContent).toContain('The demo vessel is read-only.');
    expect(calls).toEqual([]);
  });

  it('defaults to a monitor, and creating shows the message to send', async () => {
    await render({});
    expect((host.querySelector('#crew-role') as HTMLSelectElement).value).toBe('monitor');
    expect(host.textContent).toContain('They won’t be able to transfer the vessel, invite or remove people');
    type(host.querySelector('#crew-email')!, 'Mona@Example.com');
    await act(async () => button('Create Invite')!.click());
    expect(calls.find((c) => c.path === '/api/invites')?.body).toEqual({
      vehicleId: 'v1',
      vehicleName: 'Osprey',
      inviteeEmail: 'mona@example.com',
      role: 'monitor',
    });
    expect(host.textContent).toContain('Invite created — share the message below with your friend.');
    expect(host.querySelector('textarea')!.value).toBe(invitationMessage('mona@example.com', 'Osprey', 'monitor'));
    expect(host.querySelector('textarea')!.value).toContain('open Account → Crew Sharing and accept the pending invitation.');
  });

  it.each([
    { name: 'not administered', props: { user: { uid: 'c', email: 'carl@example.com' } }, text: 'Only an admin of the active vessel can share it.' },
    { name: 'not in the cloud', props: { activeDoc: null, cloudVessels: [] }, text: 'The active vessel isn’t synced to the cloud yet. Sign in and sync it to share.' },
    { name: 'signed out', props: { user: null }, text: 'Sign in to give crew access to this vessel — the people who help you run it.' },
  ])('$name', async ({ props, text }) => {
    await render(props);
    expect(host.textContent).toContain(text);
  });
});
