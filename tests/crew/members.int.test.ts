// @vitest-environment jsdom
// Crew end to end: two accounts of the identity emulator, the fake cloud and the page's real
// feed. The owner invites a crew member, who opens the invitation link, sees it first and
// accepts; the role reaches the crew member's page. Then the owner revokes them and nothing
// of the vessel is left in the next vessel they make.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createUserWithEmailAndPassword, signOut } from 'firebase/auth';
import WebSocket from 'ws';

import { startFakeCloud, type FakeCloud } from '../fakes/cloud';
import { addVerifyRoutes } from '../fakes/cloud/verifyRoutes';

const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';

describe.skipIf(emulator === '')('crew sharing against the identity emulator, the fake cloud and the real feed', () => {
  let cloud: FakeCloud;
  let cloudMod: typeof import('../../web/core/cloud/cloud');
  let members: typeof import('../../web/core/members');
  let engine: typeof import('../../web/core/configSync/configSyncEngine');
  let feedMod: typeof import('../../web/core/feed/feed');
  let transport: typeof import('../../web/core/feed/transport');
  let storageMod: typeof import('../../web/core/base/webStorage');
  let store: typeof import('../../web/core/store/VehicleManager');
  let react: typeof import('react');
  let vesselScreens: typeof import('../../web/vessel/screens');
  let seams: typeof import('../../web/core/configSync/needs');
  let account: typeof import('../../web/core/account');
  let outbox: import('../fakes/cloud/verifyRoutes').VerifyOutbox;
  let dom: typeof import('react-dom/client');
  const users: Record<string, { uid: string; email: string; token: () => Promise<string> }> = {};
  const stops: (() => void)[] = [];

  const run = Math.random().toString(36).slice(2, 8);
  const address = (name: string) => `${name}.${run}@example.com`;
  const asUser = (name: string) => ({ getIdToken: users[name].token });

  async function until(check: () => boolean, what: string): Promise<void> {
    const deadline = Date.now() + 20_000;
    while (!check()) {
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await react.act(() => new Promise<void>((r) => setTimeout(r, 25)));
    }
  }

  beforeAll(async () => {
    cloud = await startFakeCloud({ projectId: PROJECT });
    outbox = addVerifyRoutes(cloud, { emulatorUrl: emulator, projectId: PROJECT });
    vi.stubEnv('VITE_QB_API_BASE', cloud.url);
    vi.stubEnv('VITE_FIREBASE_AUTH_EMULATOR', emulator);
    vi.stubEnv('VITE_FIREBASE_PROJECT_ID', PROJECT);
    vi.resetModules();
    // The fresh modules start with every need in its neutral form, as the set-up gives each file.
    (await import('../../web/app/testing/neutralNeeds')).provideNeutralNeeds();
    cloudMod = await import('../../web/core/cloud/cloud');
    members = await import('../../web/core/members');
    engine = await import('../../web/core/configSync/configSyncEngine');
    feedMod = await import('../../web/core/feed/feed');
    transport = await import('../../web/core/feed/transport');
    storageMod = await import('../../web/core/base/webStorage');
    store = await import('../../web/core/store/VehicleManager');
    react = await import('react');
    vesselScreens = await import('../../web/vessel/screens');
    seams = await import('../../web/core/configSync/needs');
    account = await import('../../web/core/account');
    dom = await import('react-dom/client');
    cloudMod.startIdentityClient();
    // The identity client stays signed in as the last account made (the crew member).
    cloudMod.setDefaultIdTokenSource(cloudMod.currentIdToken);
    storageMod.setWebStorage(new storageMod.MemoryStorage());
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

    for (const name of ['olga', 'carl']) {
      const cred = await createUserWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD);
      users[name] = { uid: cred.user.uid, email: address(name), token: () => cred.user.getIdToken() };
    }
    cloud.setDoc('vehicles/v1', {
      owner: users.olga.uid,
      allowedUsers: [users.olga.uid],
      members: { [users.olga.uid]: { role: 'coowner', email: address('olga') } },
      configRev: 1,
      lt_vessel_name: 'Osprey',
      sh_notify_endpoints: JSON.stringify([{ id: 'sms:+15550001111', channel: 'sms', address: '+15550001111', categories: ['flood'] }]),
    });
  });

  afterAll(async () => {
    stops.reverse().forEach((s) => s());
    if (cloudMod) await signOut(cloudMod.identityClient());
    await cloud?.close();
    vi.unstubAllEnvs();
  });

  it('an invitation opened from its link is accepted, and the role reaches the crew member’s page; a revoke takes the vessel away', async () => {
    const invite = await members.createInvite(
      { vid: 'v1', vehicleName: 'Osprey', email: address('carl'), role: 'control' },
      { user: { uid: users.olga.uid, email: address('olga') }, cloud: asUser('olga') },
    );
    expect(invite.id).toMatch(/^inv_[0-9a-f]{32}$/);
    // Another invitation to the same address, so the linked one has to come first.
    await members.createInvite(
      { vid: 'v1', vehicleName: 'Osprey (2)', email: address('carl'), role: 'monitor' },
      { user: { uid: users.olga.uid, email: address('olga') }, cloud: asUser('olga') },
    );

    // The crew member's page: its feed and configuration sync, with no vessel yet.
    const feed = feedMod.createFeed({
      uid: users.carl.uid,
      apiBase: cloud.url,
      getToken: users.carl.token,
      clientId: 'c-carl',
      appVersion: '1.0.119',
      transports: { primary: transport.webSocketTransport(WebSocket as never) },
    });
    stops.push(feedMod.attachFeed(feed));
    feed.start();
    stops.push(() => feed.stop());
    const sync = engine.startVehicleConfigSync({ uid: users.carl.uid, email: address('carl'), cloud: asUser('carl') });
    stops.push(() => sync.stop());

    let pageAddress = `https://app.quaybright.test/?invite=${invite.id}`;
    const session = new storageMod.MemoryStorage();
    const deps = { session, location: () => ({ href: pageAddress }), replaceAddress: (url: string) => (pageAddress = url) };
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = dom.createRoot(host);
    stops.push(() => react.act(() => root.unmount()));
    react.act(() =>
      root.render(
        react.createElement(members.PendingInvitations, {
          user: { uid: users.carl.uid, email: address('carl') },
          deps,
          cloud: asUser('carl'),
        }),
      ),
    );

    await until(() => host.querySelectorAll('.invite-title').length === 2, 'both invitations');
    expect(pageAddress).toBe('https://app.quaybright.test/');
    expect(host.querySelector('.invite-title')!.textContent).toBe('Osprey — Monitor & Control');
    const accept = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Accept')!;
    await react.act(async () => accept.click());

    await until(() => host.querySelectorAll('.invite-title').length === 1, 'the accepted invitation to leave the list');
    // The notice is the accept's last step: the refresh and the crew sync went before it.
    await until(() => cloud.members.notified.some((n) => n.event === 'accepted'), 'the accept to finish');
    const vessel = cloud.getDoc('vehicles/v1')!;
    expect((vessel.members as Record<string, unknown>)[users.carl.uid]).toEqual({ role: 'control', email: address('carl') });
    expect(cloud.state.requests.some((r) => r.path === '/api/hub/keys/refresh' && r.uid === users.carl.uid)).toBe(true);
    expect(cloud.members.crewSyncs).toContain('v1');
    expect(cloud.members.notified).toContainEqual({ uid: users.carl.uid, inviteId: invite.id, event: 'accepted' });

    const storage = storageMod.getWebStorage();
    await until(() => storage.getItem('lt_active_vehicle_id') === 'v1' && storage.getItem('lt_my_role') === 'control', 'the role on the page');
    await until(() => (storage.getItem('sh_notify_endpoints') ?? '').includes('+15550001111'), 'the vessel’s keys on the page');

    // The owner revokes the crew member: the vessel goes from their page.
    await members.removeMember('v1', users.carl.uid, { user: { uid: users.olga.uid, email: address('olga') }, cloud: asUser('olga') });
    await until(() => storage.getItem('lt_active_vehicle_id') === '', 'the vessel to leave the page');
    expect(Object.keys(store.getVehiclesMap())).toEqual([]);

    // "Add my own boat": a vessel with the default keys, nothing of the lost one.
    const vid = store.createLocalVehicle('Carl’s boat', 'boat');
    expect(store.getVehiclesMap()[vid].config.sh_notify_endpoints).toBe('');
    expect(store.getVehiclesMap()[vid].config.lt_vessel_name).toBe('Carl’s boat');
  });

  it('a mobile number saved on the Account screen, its code taken from the outbox and confirmed, shows “✓ Verified” from the user document', async () => {
    stops.push(seams.installConfigSyncNeedsPart(account.accountConfigSyncSeams()));
    const carl = { uid: users.carl.uid, email: address('carl'), providerData: [{ providerId: 'password' }] };
    function Screen() {
      const data = vesselScreens.useAccountData(carl, async () => undefined);
      return react.createElement(vesselScreens.AccountScreen, { user: carl, data });
    }
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = dom.createRoot(host);
    stops.push(() => react.act(() => root.unmount()));
    react.act(() => root.render(react.createElement(Screen)));
    const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === label);
    const type = (input: HTMLInputElement, value: string) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    };

    await until(() => !!button('Add'), 'the contact field');
    await react.act(async () => button('Add')!.click());
    const select = host.querySelector('select[aria-label="Country code"]') as HTMLSelectElement;
    await react.act(async () => {
      select.value = '+44';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    type(host.querySelector('input[aria-label="Mobile number"]')!, '07700 900123');
    await react.act(async () => button('Save')!.click());
    await until(() => (host.textContent ?? '').includes('+44 07700900123'), 'the saved number from the user document');
    expect((cloud.getDoc(`users/${users.carl.uid}`)!.contact as Record<string, unknown>).mobile).toBe('+4407700900123');
    expect(host.textContent).toContain('Awaiting confirmation');

    await react.act(async () => button('Verify')!.click());
    await until(() => (host.textContent ?? '').includes('Code sent to +4407700900123.'), 'the code sent');
    type(host.querySelector('input[aria-label="Verification code"]')!, outbox.lastCodeFor('+4407700900123')!);
    await react.act(async () => button('Confirm')!.click());
    await until(() => (host.textContent ?? '').includes('✓ Verified'), 'the verified mark from the user document');
  });
});
