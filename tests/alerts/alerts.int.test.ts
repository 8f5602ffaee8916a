// @vitest-environment jsdom
// Alerts end to end: the identity emulator signs the members in, the fake cloud keeps the
// vessel and its alarm episodes, and the page's real feed carries the episode to the
// open-alarms card and the acknowledgement back. Then a monitor's own destinations and
// the integration token, through the page's own calls; muting a shared vessel in every
// role; and an e-mail destination added through the Notifications tab, whose recipient the
// cloud is then asked to confirm.

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createUserWithEmailAndPassword, signInWithEmailAndPassword, signOut, updateProfile } from 'firebase/auth';
import WebSocket from 'ws';

import { startFakeCloud, type FakeCloud } from '../fakes/cloud';
import { addVerifyRoutes, type VerifyOutbox } from '../fakes/cloud/verifyRoutes';


const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';
const EPISODE = 'e_' + '7'.repeat(32);
const EPISODE_ID = '5e'.repeat(8);

describe.skipIf(emulator === '')('alerts against the identity emulator, the fake cloud and the real feed', () => {
  let cloud: FakeCloud;
  let outbox: VerifyOutbox;
  let verify: typeof import('../../web/core/signin/verifyContact');
  let cloudMod: typeof import('../../web/core/cloud/cloud');
  let alerts: typeof import('../../web/core/alerts');
  let react: typeof import('react');
  let dom: typeof import('react-dom/client');
  let card: typeof import('../../web/vessel/OpenAlarmsCard');
  let format: typeof import('../../web/vessel/format');
  let sync: typeof import('../../web/core/configSync/configSync');
  let seams: typeof import('../../web/core/configSync/configSyncSeams');
  let needs: typeof import('../../web/core/configSync/needs');
  let feedMod: typeof import('../../web/core/feed/feed');
  let storageMod: typeof import('../../web/core/base/webStorage');
  const uids: Record<string, string> = {};
  const stops: (() => void)[] = [];

  // Each run has accounts of its own: the suite's other files share the emulator.
  const run = Math.random().toString(36).slice(2, 8);
  const address = (name: string) => `${name}.${run}@example.com`;

  /** Lets React draw what the feed delivers until `check` holds. */
  async function untilShown(check: () => boolean, what: string): Promise<void> {
    const deadline = Date.now() + 10_000;
    while (!check()) {
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await react.act(() => new Promise<void>((r) => setTimeout(r, 25)));
    }
  }

  async function signInAs(name: string) {
    await signOut(cloudMod.identityClient());
    await signInWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD);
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
    alerts = await import('../../web/core/alerts');
    react = await import('react');
    dom = await import('react-dom/client');
    card = await import('../../web/vessel/OpenAlarmsCard');
    // The open-alarms card draws each episode with the community's card.
    format = await import('../../web/vessel/format');
    sync = await import('../../web/core/configSync/configSync');
    seams = await import('../../web/core/configSync/configSyncSeams');
    needs = await import('../../web/core/configSync/needs');
    feedMod = await import('../../web/core/feed/feed');
    storageMod = await import('../../web/core/base/webStorage');
    verify = await import('../../web/core/signin/verifyContact');
    cloudMod.startIdentityClient();
    cloudMod.setDefaultIdTokenSource(cloudMod.currentIdToken);
    storageMod.setWebStorage(new storageMod.MemoryStorage());
    needs.installConfigSyncNeedsPart(alerts.notificationConfigSyncSeams({ runMove: async () => [] }));

    for (const name of ['olga', 'mona']) {
      const cred = await createUserWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD);
      uids[name] = cred.user.uid;
    }
    await updateProfile(cloudMod.identityClient().currentUser!, { displayName: 'Mona' });
    cloud.setDoc(`users/${uids.olga}`, { displayName: 'Olga' });
    cloud.setDoc(`users/${uids.mona}`, { contact: { mobile: '+15551234567', messaging: 'sms', verified: { mobile: true } } });
    cloud.setDoc('vehicles/v1', {
      owner: uids.olga,
      allowedUsers: [uids.olga, uids.mona],
      members: { [uids.olga]: { role: 'coowner' }, [uids.mona]: { role: 'monitor' } },
      configRev: 1,
      lt_vessel_name: 'Osprey',
      sh_notify_endpoints: JSON.stringify([
        { id: 'email:olga@example.com', channel: 'email', address: 'olga@example.com', label: 'Olga', categories: ['flood'], verified: true, memberUid: uids.olga },
      ]),
    });
    storageMod.getWebStorage().setItem('lt_active_vehicle_id', 'v1');
  });

  afterAll(async () => {
    stops.reverse().forEach((s) => s());
    if (cloudMod) await signOut(cloudMod.identityClient());
    await cloud?.close();
    vi.unstubAllEnvs();
  });

  it('an episode written into the cloud shows on the open-alarms card; "Acknowledge for All" comes back as the patch', async () => {
    await signInAs('olga');
    const feed = feedMod.createFeed({
      uid: uids.olga,
      apiBase: cloud.url,
      getToken: () => cloudMod.currentIdToken(),
      clientId: 'c-olga',
      appVersion: '1.0.119',
      transports: { primary: (await import('../../web/core/feed/transport')).webSocketTransport(WebSocket as never) },
    });
    stops.push(feedMod.attachFeed(feed));
    feed.start();
    stops.push(() => feed.stop());

    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = dom.createRoot(host);
    stops.push(() => react.act(() => root.unmount()));
    react.act(() => root.render(react.createElement(card.OpenAlarmsCard, { uid: uids.olga })));

    cloud.setDoc(`vehicles/v1/alarmEpisodes/${EPISODE}`, {
      vid: 'v1',
      episodeId: EPISODE_ID,
      state: 'active',
      dismissible: true,
      headline: 'High water in the bilge',
      startedAt: Date.now(),
    });
    await untilShown(() => (host.textContent ?? '').includes('High water in the bilge'), 'the episode on the card');
    expect(host.textContent).toContain('Open alarms (1)');

    const ack = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Acknowledge for All')!;
    await react.act(async () => ack.click());
    await untilShown(() => (host.textContent ?? '').includes('Olga has it ('), 'the acknowledgement from the feed');
    const ackAt = cloud.getDoc(`vehicles/v1/alarmEpisodes/${EPISODE}`)!.ackAt as number;
    expect(host.textContent).toContain(`Olga has it (${format.clockTime(ackAt)}).`);
    expect(cloud.state.requests.find((r) => r.path === '/api/alarms/ack')).toMatchObject({
      uid: uids.olga,
      status: 200,
      body: { vid: 'v1', episode: EPISODE, episodeId: EPISODE_ID, via: 'app' },
    });
  });

  it('a monitor’s own SMS entry reaches the vessel document; their edit of another’s does not', async () => {
    await signInAs('mona');
    const s = storageMod.getWebStorage();
    s.setItem('lt_my_role', 'monitor');
    s.setItem('lt_is_owner', '0');
    seams.configSyncSeams.notifications.receiveContact(cloud.getDoc(`users/${uids.mona}`)!.contact, {
      uid: uids.mona,
      email: address('mona'),
      vesselIds: ['v1'],
      call: { uid: uids.mona },
    });
    const readBase = async () => {
      const doc = (await cloudMod.cloudGetDoc('vehicles/v1')).data()!;
      // What configuration sync does with the document it reads: its values become the
      // flat keys and the base.
      sync.applyForActiveVessel('v1', doc);
      return doc;
    };
    const base = await readBase();
    const list = alerts.parseNotifyEndpoints(base.sh_notify_endpoints as string);
    const row = { uid: uids.mona, channel: 'sms' as const, address: '+15551234567', verified: true };
    s.setItem('sh_notify_endpoints', alerts.serializeEndpoints(alerts.setOwnChannel(list, row, true).endpoints));
    expect((await sync.pushLocalConfig('v1', { uid: uids.mona })).status).toBe('pushed');
    const after = alerts.parseNotifyEndpoints(cloud.getDoc('vehicles/v1')!.sh_notify_endpoints as string);
    expect(after.map((e) => e.id)).toEqual(['email:olga@example.com', 'sms:+15551234567']);
    expect(after[1]).toMatchObject({ memberUid: uids.mona, verified: true });

    await readBase();
    const rev = cloud.getDoc('vehicles/v1')!.configRev;
    const edited = alerts.toggleEndpointCategory(after, 'email:olga@example.com', 'climate', true);
    s.setItem('sh_notify_endpoints', alerts.serializeEndpoints(edited));
    expect((await sync.pushLocalConfig('v1', { uid: uids.mona })).status).toBe('clean');
    expect(cloud.getDoc('vehicles/v1')!.configRev).toBe(rev);
    expect(alerts.parseNotifyEndpoints(cloud.getDoc('vehicles/v1')!.sh_notify_endpoints as string)[0].categories).toEqual(['flood']);
  });

  it('the integration token: created, rotated and revoked by the owner; a monitor is told why not', async () => {
    await signInAs('mona');
    expect(await alerts.readIntegrationToken('v1')).toEqual({ ok: false, error: 'Only the owner and co-owners can manage this vessel’s integration.' });
    await signInAs('olga');
    const made = await alerts.createIntegrationToken('v1', 'safe');
    expect(made.ok && made.state.scope).toBe('safe');
    const rotated = await alerts.createIntegrationToken('v1', 'read');
    expect(rotated.ok && made.ok && rotated.state.token !== made.state.token).toBe(true);
    const read = await alerts.readIntegrationToken('v1');
    expect(read.ok && rotated.ok && read.state.token === rotated.state.token && read.state.scope === 'read').toBe(true);
    expect(await alerts.revokeIntegrationToken('v1')).toEqual({ ok: true, state: { token: null, scope: null, createdAt: null } });
    expect(await alerts.readIntegrationToken('v1')).toEqual({ ok: true, state: { token: null, scope: null, createdAt: null } });
  });

  it('"Verify by call": the number is called with a code, and the code confirms it', async () => {
    await signInAs('olga');
    const sent = await verify.verifyStart('voice', '+15550001111');
    expect(sent).toMatchObject({ ok: true, sentTo: '+15550001111' });
    const code = outbox.lastCodeFor('+15550001111')!;
    expect(await verify.verifyConfirm('voice', '000000' === code ? '111111' : '000000')).toMatchObject({ ok: false, error: 'mismatch' });
    expect(await verify.verifyConfirm('voice', code)).toMatchObject({ ok: true });
  });
  it.each([
    { role: 'monitor', list: 'empty' },
    { role: 'monitor', list: 'full' },
    { role: 'control', list: 'empty' },
    { role: 'control', list: 'full' },
    { role: 'coowner', list: 'empty' },
    { role: 'coowner', list: 'full' },
  ])('a $role mutes and unmutes a vessel whose list is $list', async ({ role, list }) => {
    const { writeMuted } = await import('../../web/vessel/account/sharedWithMe');
    const { updateVehicleConfig } = await import('../../web/core/configSync/configSyncTxn');
    const name = `mute-${role}`;
    if (!uids[name]) {
      uids[name] = (await createUserWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD)).user.uid;
    }
    const me = uids[name];
    const olgasEmail = { id: 'email:olga@example.com', channel: 'email', address: 'olga@example.com', label: 'Olga', categories: ['flood'], verified: true, memberUid: uids.olga };
    const vid = `vm_${role}_${list}`;
    cloud.setDoc(`vehicles/${vid}`, {
      owner: uids.olga,
      allowedUsers: [uids.olga, me],
      members: { [uids.olga]: { role: 'coowner' }, [me]: { role } },
      configRev: 1,
      lt_vessel_name: 'Osprey',
      ...(list === 'full' ? { sh_notify_endpoints: JSON.stringify([olgasEmail]) } : {}),
    });
    await signInAs(name);
    const update = (v: string, patch: (doc: Record<string, unknown>) => Record<string, string>) => updateVehicleConfig(v, patch, { uid: me });
    const inCloud = () => alerts.parseNotifyEndpoints(cloud.getDoc(`vehicles/${vid}`)!.sh_notify_endpoints as string);

    await writeMuted(vid, me, true, update);
    // A member who may not change others' entries creates only their own; the rest stay as they were.
    const others = list === 'full' ? ['email:olga@example.com'] : role === 'coowner' ? [`push:${uids.olga}`] : [];
    expect(inCloud().map((e) => e.id)).toEqual([...others, `push:${me}`]);
    expect(inCloud().find((e) => e.id === `push:${me}`)!.categories).toEqual([]);
    if (list === 'full') expect(inCloud()[0]).toEqual(olgasEmail);
    if (others.includes(`push:${uids.olga}`)) expect(inCloud()[0].categories).toEqual([...alerts.ALL_CATEGORY_KEYS]);

    await writeMuted(vid, me, false, update);
    expect(inCloud().map((e) => e.id)).toEqual([...others, `push:${me}`]);
    expect(inCloud().find((e) => e.id === `push:${me}`)!.categories).toEqual([...alerts.ALL_CATEGORY_KEYS]);
  });

  it('an e-mail added in the Notifications tab reaches the vessel document, and the cloud asks its recipient to confirm', async () => {
    const { SettingsScreen } = await import('../../web/vessel/settings/SettingsScreen');
    const engine = await import('../../web/core/configSync/configSyncEngine');
    const { createManualClock } = await import('../../web/core/base/clock');
    await signInAs('olga');
    // A fresh page: nothing of the other tests' edits is left in its storage.
    storageMod.setWebStorage(new storageMod.MemoryStorage());
    const s = storageMod.getWebStorage();
    s.setItem('lt_vehicles', JSON.stringify({ v1: { id: 'v1', config: { lt_vessel_name: 'Osprey' } } }));
    s.setItem('lt_active_vehicle_id', 'v1');
    const clock = createManualClock();
    const running = engine.startVehicleConfigSync({ uid: uids.olga, email: address('olga'), clock });
    stops.push(() => running.stop());
    await untilShown(() => s.getItem('lt_my_role') === 'coowner' && sync.readConfigBase('v1') !== null, 'the vessel applied as its owner');

    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = dom.createRoot(host);
    stops.push(() => react.act(() => root.unmount()));
    const user = { uid: uids.olga, email: address('olga') };
    const cloudProps = { userDoc: {}, vessels: [], activeDoc: null, listLoaded: true, updateUserConfig: async () => undefined };
    react.act(() => root.render(react.createElement(SettingsScreen, { user, cloud: cloudProps, tab: 'notifications' })));

    const form = host.querySelector<HTMLElement>('section[aria-label="Additional notifications"]')!;
    const set = (label: string, value: string) =>
      react.act(() => {
        const input = form.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      });
    set('Address', `Dad.${run}@Example.com`);
    set('Name', 'Dad');
    await react.act(async () => [...form.querySelectorAll('button')].find((b) => b.textContent === 'Add')!.click());

    const dad = `dad.${run}@example.com`;
    await untilShown(() => (host.textContent ?? '').includes(`Confirmation email sent to ${dad}`), 'the consent line');
    expect(host.textContent).not.toContain('couldn’t send the confirmation');
    expect(cloud.alerts.consentRequests).toEqual([expect.objectContaining({ vid: 'v1', address: dad, by: uids.olga })]);
    const ids = alerts.parseNotifyEndpoints(cloud.getDoc('vehicles/v1')!.sh_notify_endpoints as string).map((e) => e.id);
    // Nothing the vessel had is lost: Olga's e-mail, Mona's SMS, and Olga's own push destination made by the tab.
    expect(ids).toEqual(expect.arrayContaining(['email:olga@example.com', 'sms:+15551234567', `push:${uids.olga}`, `email:${dad}`]));
    expect(running.banner.message()).toBeNull();
  });
});
