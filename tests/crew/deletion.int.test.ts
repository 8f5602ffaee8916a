// @vitest-environment jsdom
// Account deletion end to end: the identity emulator, the fake cloud's two-step deletion and
// the Account screen's deletion card with the page's real steps (only the reload watched).

import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createUserWithEmailAndPassword, signInWithEmailAndPassword, signOut } from 'firebase/auth';

import { startFakeCloud, type FakeCloud } from '../fakes/cloud';

const emulator = process.env.QB_AUTH_EMULATOR ?? '';
const PROJECT = 'demo-quaybright';
const PASSWORD = 'harbour-light-7';

describe.skipIf(emulator === '')('account deletion against the identity emulator and the fake cloud', () => {
  let cloud: FakeCloud;
  let cloudMod: typeof import('../../web/core/cloud/cloud');
  let account: typeof import('../../web/core/account');
  let screens: typeof import('../../web/vessel/screens');
  let storageMod: typeof import('../../web/core/base/webStorage');
  let react: typeof import('react');
  let dom: typeof import('react-dom/client');
  const uids: Record<string, string> = {};
  const stops: (() => void)[] = [];
  const run = Math.random().toString(36).slice(2, 8);
  const address = (name: string) => `${name}.${run}@example.com`;

  async function until(check: () => boolean, what: string): Promise<void> {
    const deadline = Date.now() + 20_000;
    while (!check()) {
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
      await react.act(() => new Promise<void>((r) => setTimeout(r, 25)));
    }
  }

  beforeAll(async () => {
    cloud = await startFakeCloud({ projectId: PROJECT });
    vi.stubEnv('VITE_QB_API_BASE', cloud.url);
    vi.stubEnv('VITE_FIREBASE_AUTH_EMULATOR', emulator);
    vi.stubEnv('VITE_FIREBASE_PROJECT_ID', PROJECT);
    vi.resetModules();
    // The fresh modules start with every need in its neutral form, as the set-up gives each file.
    (await import('../../web/app/testing/neutralNeeds')).provideNeutralNeeds();
    cloudMod = await import('../../web/core/cloud/cloud');
    account = await import('../../web/core/account');
    screens = await import('../../web/vessel/screens');
    storageMod = await import('../../web/core/base/webStorage');
    react = await import('react');
    dom = await import('react-dom/client');
    cloudMod.startIdentityClient();
    cloudMod.setDefaultIdTokenSource(cloudMod.currentIdToken);
    storageMod.setWebStorage(new storageMod.MemoryStorage());
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    for (const name of ['owen', 'sam', 'ivy', 'dora']) {
      const cred = await createUserWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD);
      uids[name] = cred.user.uid;
    }
    cloud.setDoc('vehicles/v_shared', {
      owner: uids.owen,
      allowedUsers: [uids.owen, uids.sam],
      members: { [uids.owen]: { role: 'coowner', email: address('owen') }, [uids.sam]: { role: 'monitor', email: address('sam') } },
      lt_vessel_name: 'Shared Boat',
    });
    for (const name of ['ivy', 'dora']) {
      cloud.setDoc(`vehicles/v_${name}`, { owner: uids[name], allowedUsers: [uids[name]], lt_vessel_name: `${name}’s boat` });
      cloud.setDoc(`users/${uids[name]}`, { displayName: name });
    }
  });

  afterAll(async () => {
    stops.reverse().forEach((s) => s());
    if (cloudMod) await signOut(cloudMod.identityClient());
    await cloud?.close();
    vi.unstubAllEnvs();
  });

  async function openCard(name: string, reload: () => void) {
    await signOut(cloudMod.identityClient());
    await signInWithEmailAndPassword(cloudMod.identityClient(), address(name), PASSWORD);
    const steps = { ...account.identityAccountDeletionSteps(['password']), reload };
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = dom.createRoot(host);
    stops.push(() => react.act(() => root.unmount()));
    react.act(() => root.render(react.createElement(screens.AccountDeletionCard, { user: { uid: uids[name], providerData: [] }, hubCopyText: null, steps })));
    const button = (label: string) => [...host.querySelectorAll('button')].find((b) => b.textContent === label);
    await react.act(async () => button('Delete account')!.click());
    return { host, button };
  }

  async function confirm(host: HTMLElement, button: (l: string) => HTMLButtonElement | undefined) {
    await until(() => !!host.querySelector('input[placeholder="DELETE"]'), 'the confirmation');
    const box = host.querySelector('input[type="checkbox"]') as HTMLInputElement;
    await react.act(async () => box.click());
    const input = host.querySelector('input[placeholder="DELETE"]') as HTMLInputElement;
    await react.act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'DELETE');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(button('Permanently delete')!.disabled).toBe(false);
    await react.act(async () => button('Permanently delete')!.click());
  }

  it('owning a vessel others are aboard stops at its sentence', async () => {
    const { host } = await openCard('owen', () => undefined);
    await until(() => (host.textContent ?? '').includes('(Shared Boat)'), 'the owned-shared sentence');
    expect(host.textContent).toContain("You own a vessel that other people are still aboard, so your account can't be deleted yet.");
    expect(cloud.getDoc('vehicles/v_shared')).toBeDefined();
  });

  it('an incomplete cloud deletion leaves the account signed in and its data here', async () => {
    cloud.deletion.incomplete = true;
    storageMod.getWebStorage().setItem('lt_vessel_name', 'kept');
    const reload = vi.fn();
    const { host, button } = await openCard('ivy', reload);
    await confirm(host, button);
    await until(() => (host.textContent ?? '').includes('Your data was only partly deleted'), 'the incomplete sentence');
    cloud.deletion.incomplete = false;
    expect(cloudMod.identityClient().currentUser?.uid).toBe(uids.ivy);
    expect(cloud.getDoc('vehicles/v_ivy')).toBeDefined();
    expect(storageMod.getWebStorage().getItem('lt_vessel_name')).toBe('kept');
    expect(reload).not.toHaveBeenCalled();
  });

  it('with the one solely owned vessel ticked and DELETE typed: the data, the identity and this device’s storage go, and the page reloads', async () => {
    storageMod.getWebStorage().setItem('lt_vessel_name', 'Dora’s boat');
    const reload = vi.fn();
    const { host, button } = await openCard('dora', reload);
    await until(() => (host.textContent ?? '').includes('I understand that my vehicle dora’s boat will also be permanently deleted.'), 'the vessel box');
    await confirm(host, button);
    await until(() => reload.mock.calls.length === 1, 'the reload');
    expect(cloud.getDoc('vehicles/v_dora')).toBeUndefined();
    expect(cloud.getDoc(`users/${uids.dora}`)).toBeUndefined();
    expect(storageMod.getWebStorage().length).toBe(0);
    await expect(signInWithEmailAndPassword(cloudMod.identityClient(), address('dora'), PASSWORD)).rejects.toMatchObject({
      code: expect.stringMatching(/user-not-found|invalid-credential|invalid-login-credentials/),
    });
  });
});
