// @vitest-environment jsdom
// The Account screen with its data played by the test: API tokens shown once, muting a
// shared vessel, and the demo account's simulated number.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ALL_CATEGORY_KEYS, parseNotifyEndpoints } from '../../core/alerts';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import { AccountScreen, type AccountData, type AccountUser } from './AccountScreen';
import { button, cleanup, mountRoot, remount, text } from '../../core/base/testing/dom';

let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;

beforeEach(() => {
  ({ host, root } = mountRoot());
  storage = new MemoryStorage();
  setWebStorage(storage);
});
afterEach(() => {
  cleanup();
  setWebStorage(null);
  vi.unstubAllEnvs();
});

const me: AccountUser = { uid: 'm', email: 'mona@example.com', providerData: [{ providerId: 'password' }] };

function fakeData(vessels: { id: string; data: DocumentData }[] = []) {
  const updates: { vid: string; patch: Record<string, string> }[] = [];
  // The cloud's documents as the writes leave them: a patch built from a document is built
  // from the one written last.
  const docs = new Map(vessels.map((v) => [v.id, v.data]));
  const data: AccountData = {
    userDoc: { contact: {} },
    verifiedAltEmail: null,
    vessels,
    updateUserConfig: vi.fn(async () => undefined),
    updateVehicleConfig: vi.fn(async (vid: string, patch) => {
      const doc = docs.get(vid) ?? {};
      const values = typeof patch === 'function' ? patch(doc) : patch;
      docs.set(vid, { ...doc, ...values });
      updates.push({ vid, patch: values });
      return null;
    }),
    verifyStart: vi.fn(async () => ({ ok: true as const, reached: true as const })),
    verifyConfirm: vi.fn(async () => ({ ok: true as const, reached: true as const })),
    moveMessaging: async () => [],
    signOut: async () => undefined,
    openWindow: () => undefined,
    mobileApp: false,
    password: { change: async () => ({ ok: true }), add: async () => ({ ok: true }), setViaCloud: async () => ({ ok: true }) },
    calls: { user: { uid: me.uid, email: me.email } },
    inviteDeps: { watchDoc: () => () => undefined, watchQuery: () => () => undefined, session: null },
  };
  return { data, updates };
}

function type(input: HTMLInputElement, value: string) {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('the Account screen', () => {
  it('shows its six cards in order', async () => {
    const { data } = fakeData();
    await act(async () => root.render(<AccountScreen user={me} data={data} dangerZone={<div className="glass-card"><h3>Danger Zone</h3></div>} />));
    expect([...host.querySelectorAll('h3')].map((h) => h.textContent)).toEqual([
      'Password',
      'Account Information',
      'Crew Sharing',
      'Data & privacy',
      'Integrations & API tokens',
      'Danger Zone',
    ]);
  });

  it('a new token is shown in full until the screen is left, then only shortened', async () => {
    const { data } = fakeData();
    await act(async () => root.render(<AccountScreen user={me} data={data} />));
    type(host.querySelector('input[aria-label="Token label"]')!, 'Home Assistant');
    await act(async () => button('Generate')!.click());
    const stored = JSON.parse(storage.getItem('sh_api_tokens')!) as { token: string; label: string }[];
    expect(stored).toHaveLength(1);
    expect(stored[0].label).toBe('Home Assistant');
    const token = stored[0].token;
    expect(token).toMatch(/^mgtl_[0-9a-f]{48}$/);
    expect(text()).toContain(token);

    root = remount();
    await act(async () => root.render(<AccountScreen user={me} data={data} />));
    expect(text()).not.toContain(token);
    expect(text()).toContain(`${token.slice(0, 9)}…${token.slice(-4)}`);
  });

  it.each([
    // A member who may change only their own entries creates only their own; the cloud refuses any other.
    { role: 'monitor', label: 'Monitor only', ids: ['push:m'] },
    { role: 'control', label: 'Monitor & Control', ids: ['push:m'] },
    // The vessel's list was empty: the owner's default destination is made first, not silenced.
    { role: 'coowner', label: 'Co-owner', ids: ['push:o', 'push:m'] },
  ])('as $role, mute then unmute restores every category, keeps the others’ alerts and never leaves', async ({ role, label, ids }) => {
    const doc: DocumentData = {
      owner: 'o',
      allowedUsers: ['o', 'm'],
      lt_vessel_name: 'Osprey',
      members: { o: { role: 'coowner', email: 'olga@example.com' }, m: { role, email: 'mona@example.com' } },
    };
    const { data, updates } = fakeData([{ id: 'v1', data: doc }]);
    await act(async () => root.render(<AccountScreen user={me} data={data} />));
    expect(text()).toContain(`Osprey — ${label}`);
    await act(async () => button('Mute')!.click());
    const muted = parseNotifyEndpoints(updates[0].patch.sh_notify_endpoints);
    expect(muted.map((e) => e.id)).toEqual(ids);
    expect(muted.find((e) => e.id === 'push:m')!.categories).toEqual([]);
    if (ids.includes('push:o')) expect(muted.find((e) => e.id === 'push:o')!.categories).toEqual([...ALL_CATEGORY_KEYS]);
    expect(text()).toContain("Osprey muted — its alerts won't reach you.");

    const after = { ...doc, sh_notify_endpoints: updates[0].patch.sh_notify_endpoints };
    await act(async () => root.render(<AccountScreen user={me} data={{ ...data, vessels: [{ id: 'v1', data: after }] }} />));
    expect(text()).toContain(`Osprey — ${label} · 🔇 no push alerts`);
    await act(async () => button('Turn alerts on')!.click());
    const unmuted = parseNotifyEndpoints(updates[1].patch.sh_notify_endpoints);
    expect(unmuted.map((e) => e.id)).toEqual(ids);
    expect(unmuted.find((e) => e.id === 'push:m')!.categories).toEqual([...ALL_CATEGORY_KEYS]);
    expect(text()).toContain('Osprey’s alerts will reach you again.');
  });

  it('a member whose destination a co-owner’s mute created empty is not called muted, and may turn alerts on', async () => {
    const doc: DocumentData = {
      owner: 'o',
      allowedUsers: ['o', 'm'],
      lt_vessel_name: 'Osprey',
      members: { o: { role: 'coowner', email: 'olga@example.com' }, m: { role: 'monitor', email: 'mona@example.com' } },
      sh_notify_endpoints: JSON.stringify([
        { channel: 'push', address: 'o', memberUid: 'o', categories: [] },
        { channel: 'push', address: 'm', memberUid: 'm', categories: [] },
      ]),
    };
    const { data, updates } = fakeData([{ id: 'v1', data: doc }]);
    await act(async () => root.render(<AccountScreen user={me} data={data} />));
    expect(text()).toContain('Osprey — Monitor only · 🔇 no push alerts');
    expect(text()).not.toContain('muted');
    expect(button('Unmute')).toBeFalsy();
    await act(async () => button('Turn alerts on')!.click());
    expect(parseNotifyEndpoints(updates[0].patch.sh_notify_endpoints).find((e) => e.id === 'push:m')!.categories).toEqual([...ALL_CATEGORY_KEYS]);
  });

  it('muting the active vessel keeps a destination this device has not pushed yet', async () => {
    const doc: DocumentData = {
      owner: 'o',
      allowedUsers: ['o', 'm'],
      lt_vessel_name: 'Osprey',
      members: { o: { role: 'coowner' }, m: { role: 'monitor' } },
    };
    storage.setItem('lt_active_vehicle_id', 'v1');
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ id: 'email:dad@example.com', channel: 'email', address: 'dad@example.com', label: 'Dad', categories: ['flood'], verified: false }]));
    const { data } = fakeData([{ id: 'v1', data: doc }]);
    await act(async () => root.render(<AccountScreen user={me} data={data} />));
    await act(async () => button('Mute')!.click());
    const local = parseNotifyEndpoints(storage.getItem('sh_notify_endpoints'));
    expect(local.map((e) => [e.id, e.categories])).toEqual([
      ['email:dad@example.com', ['flood']],
      ['push:m', []],
    ]);
  });

  it('the demo account’s number is simulated: the code “goes” to its last four digits and any code passes', async () => {
    vi.stubEnv('VITE_QB_DEMO_EMAIL', 'demo@demo.quaybright.test');
    vi.stubEnv('VITE_QB_DEMO_MOBILE', '+15555550142');
    const { data } = fakeData();
    await act(async () => root.render(<AccountScreen user={{ ...me, email: 'demo@demo.quaybright.test' }} data={data} />));
    expect(text()).toContain('Email: Demo Account');
    expect(text()).toContain('Demo — no text message is sent.');
    expect(text()).toContain('+1 5555550142');
    await act(async () => button('Verify')!.click());
    expect(text()).toContain('Code sent to •••• 0142.');
    type(host.querySelector('input[aria-label="Verification code"]')!, '123456');
    await act(async () => button('Confirm')!.click());
    expect(host.querySelector('input[aria-label="Verification code"]')).toBeNull();
    expect(text()).toContain('✓ Verified');
    expect(data.verifyStart).not.toHaveBeenCalled();
    expect(data.updateUserConfig).not.toHaveBeenCalled();
  });
});
