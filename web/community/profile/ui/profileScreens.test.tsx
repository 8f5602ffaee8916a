// @vitest-environment jsdom
// The "You" page's cards over the fake cloud: the status page card for editors and for
// everyone else, the vessel cards' choices, the person panel, the status-page link from the
// address to the share host, and photos fetched once per key.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { setCommunityEnvironment, type DecodedImage } from '../../communityEnvironment';
import { seedVessel, startCommunityCloud, SHARE_HOST_FOR_TESTS, type CommunityTestCloud } from '../../testing/communityTestKit';
import { resizePhoto } from '../photoResize';
import { useVesselPhoto } from '../photoCache';
import { PENDING_STATUS_PAGE_KEY, redeemPendingStatusPage, takeStatusPageParam } from '../statusPageLink';
import { VesselBlockPanel } from '../../safety/ui/VesselBlockPanel';
import { CommunitySettingsPage } from './CommunitySettingsPage';
import { StatusPageCard, STATUS_PAGE_TEXTS } from './StatusPageCard';
import { button, buttons, cleanup, click, mountRoot, text, until } from '../../../core/base/testing/dom';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
const undo: (() => void)[] = [];

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  seedVessel(t.cloud, 'v_boat', 'u_owner', { u_mon: 'monitor' });
  storage = new MemoryStorage();
  setWebStorage(storage);
  sessionStorage.clear();
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  while (undo.length) undo.pop()!();
  setWebStorage(null);
  window.history.replaceState(null, '', '/');
});

const signIn = (uid: string | null) => undo.push(t.signIn(uid));
const box = (label: string) => host.querySelector(`input[aria-label="${label}"]`) as HTMLInputElement;

function ownVessel(vid: string, role: string, owner: boolean) {
  storage.setItem('lt_vehicles', JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Sea Breeze' } } }));
  storage.setItem('lt_active_vehicle_id', vid);
  storage.setItem('lt_my_role', role);
  storage.setItem('lt_is_owner', owner ? '1' : '0');
}

describe('the status page card', () => {
  it('an owner saves only a change, and the position flag follows what is shared', async () => {
    signIn('u_owner');
    ownVessel('v_boat', 'coowner', true);
    act(() => root.render(<StatusPageCard vid="v_boat" />));
    await until(() => !box('Position: Friends').disabled, 'loaded');
    expect(text()).toContain(STATUS_PAGE_TEXTS.createLink);
    expect(button('Save')!.disabled).toBe(true);
    await click(box('Last seen: Public'));
    expect(button('Save')!.disabled).toBe(false);
    await click(box('Last seen: Public'));
    expect(button('Save')!.disabled).toBe(true);
    await click(box('Last seen: Public'));
    await click(button('Save'));
    await until(() => text().includes('Saved.'), 'saved');
    expect(storage.getItem('lt_status_page_publishes_location:v_boat')).toBe('1');
    expect(text()).toContain(`https://${SHARE_HOST_FOR_TESTS}/v/`);

    await click(button('Reset link'));
    expect(text()).toContain(STATUS_PAGE_TEXTS.resetBody);
    const before = t.cloud.getDoc('statusPages/v_boat')!.token;
    await click(buttons('Reset link').at(-1));
    await until(() => t.cloud.getDoc('statusPages/v_boat')!.token !== before && !!button('Save'), 'reset');
    expect(text()).toContain(String(t.cloud.getDoc('statusPages/v_boat')!.token));
    expect(text()).not.toContain('Saved.');
  });

  it.each([
    { role: 'monitor', owner: false },
    { role: 'something-new', owner: false },
  ])('a $role is shown the settings and not offered a change', async ({ role, owner }) => {
    signIn('u_mon');
    ownVessel('v_boat', role, owner);
    t.cloud.setDoc('statusPages/v_boat', { token: 'abcdefghijklmnopqrstuvwxyz234567', audiences: { name: { public: true, friends: 'true' }, photo: { marina: 1 } } });
    act(() => root.render(<StatusPageCard vid="v_boat" />));
    await until(() => text().includes('https://'), 'loaded');
    expect(box('Vessel name: Public').checked).toBe(true);
    expect(box('Vessel name: Friends').checked).toBe(false);
    expect(box('Photo: Home marina').checked).toBe(false);
    expect(box('Vessel name: Public').disabled).toBe(true);
    expect(button('Save')).toBeUndefined();
    expect(button('Reset link')).toBeUndefined();
    expect(text()).toContain(STATUS_PAGE_TEXTS.notEditor);
    expect(storage.getItem('lt_status_page_publishes_location:v_boat')).toBeNull();

    // Made co-owner while the card is open: the editor appears.
    storage.setItem('lt_my_role', 'coowner');
    act(() => raiseWindowEvent(WINDOW_EVENTS.roleUpdated));
    expect(button('Save')).toBeDefined();
  });

  it('a failed load shows its error and leaves the boxes off', async () => {
    signIn('u_owner');
    ownVessel('v_boat', 'coowner', true);
    t.cloud.fail({ path: '/api/vessel/status-page', html: true });
    act(() => root.render(<StatusPageCard vid="v_boat" />));
    await until(() => text().includes('HTTP 500'), 'error');
    expect(box('Position: Public').disabled).toBe(true);
  });
});

describe('the "You" page', () => {
  it('on the demo vessel shows the read-only card and calls nothing', async () => {
    signIn('u_owner');
    ownVessel('demo-vehicle', 'coowner', true);
    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_owner', email: null, displayName: 'Skip' }} />));
    expect(text()).toContain('The demo vessel is read-only');
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(t.cloud.state.requests).toEqual([]);
  });

  it('prefills the names, goes private with one press, and disables all but the switches when messaging is off', async () => {
    signIn('u_owner');
    ownVessel('v_boat', 'coowner', true);
    t.cloud.setDoc('vesselProfiles/v_boat', { visibility: 'public', messagingAllOff: true });
    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_owner', email: null, displayName: 'Skip' }} />));
    await until(() => text().includes('Who can see your vessel'), 'loaded');
    expect((host.querySelector('input[placeholder="Serenity"]') as HTMLInputElement).value).toBe('Sea Breeze');
    expect((host.querySelector('input[placeholder="Jonathan"]') as HTMLInputElement).value).toBe('Skip');

    const fieldset = host.querySelector('fieldset') as HTMLFieldSetElement;
    expect(fieldset.disabled).toBe(true);
    const dm = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Allow direct messages'))!;
    expect((dm.querySelector('input') as HTMLInputElement).disabled).toBe(true);
    const sw = (name: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(name))!;
    expect(sw('Disable external vessel messaging').className).toContain('community-dimmed');
    expect(sw('Disable all but crew messaging').className).toContain('community-dimmed');
    expect((sw('Disable all messaging').querySelector('input') as HTMLInputElement).disabled).toBe(false);

    const privateChoice = [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith('Private'))!.querySelector('input')!;
    await click(privateChoice);
    await until(() => text().includes('Your vessel is private.'), 'private');
    expect(t.requests('POST', '/api/location/discovery/opt-in').map((r) => r.body)).toEqual([{ vid: 'v_boat', discoverable: false }]);
  });

  it('names each blocked vessel by its public name, else the name it was blocked under, never by its bare id', async () => {
    signIn('u_owner');
    ownVessel('v_boat', 'coowner', true);
    seedVessel(t.cloud, 'v_wren', 'u_wren');
    seedVessel(t.cloud, 'v_tern', 'u_ann');
    seedVessel(t.cloud, 'v_nameless', 'u_other');
    t.cloud.setDoc('vesselProfiles/v_wren', { publicName: 'Wren' });
    t.cloud.setDoc('vehicles/v_boat/messagingBlocks/v_wren', { blockedAt: 3, reported: true });
    // Blocked elsewhere, with no public name and nothing known of it here.
    t.cloud.setDoc('vehicles/v_boat/messagingBlocks/v_nameless', { blockedAt: 1, reported: false });
    // Tern has no public name; the conversation knew it as "Tern" when it was blocked here.
    let blocked = false;
    act(() =>
      root.render(<VesselBlockPanel vid="v_boat" blockedVid="v_tern" vesselName="Tern" onBlocked={() => (blocked = true)} onCancel={() => {}} />),
    );
    await click(button('Block')!);
    await until(() => blocked, 'the block');
    expect(t.cloud.getDoc('vehicles/v_boat/messagingBlocks/v_tern')).toBeTruthy();

    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_owner', email: null, displayName: 'Skip' }} />));
    const rows = () => [...host.querySelectorAll('section[aria-label="Blocked vessels"] .community-row span')].map((e) => e.textContent);
    await until(() => rows().length === 3 && rows().includes('Wren · reported'), 'the blocked vessels by name');
    expect([...rows()].sort()).toEqual(['A vessel without a public name (v_nameless)', 'Tern', 'Wren · reported']);
  });

  it('the crew-only choice is saved as such and leaves direct messages switched off', async () => {
    signIn('u_owner');
    ownVessel('v_boat', 'coowner', true);
    t.cloud.setDoc('vesselProfiles/v_boat', { allowMessagesFrom: 'anyone' });
    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_owner', email: null, displayName: 'Skip' }} />));
    await until(() => text().includes('Who can message this vessel'), 'loaded');
    const sw = (name: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(name))!.querySelector('input') as HTMLInputElement;
    await click(sw('Disable all but crew messaging'));
    expect(sw('Allow direct messages to me from friends’ crew').disabled).toBe(true);
    expect((host.querySelector('fieldset') as HTMLFieldSetElement).disabled).toBe(true);
    await click(button('Save messaging settings'));
    await until(() => text().includes('Messaging settings saved.'), 'saved');
    expect(t.cloud.getDoc('vesselProfiles/v_boat')).toMatchObject({ messagingCrewOnly: true, messagingAllOff: false, disableExternalVessel: false });
    expect(t.requests('POST', '/api/messaging/dm-opt-in').map((r) => r.body)).toEqual([{ vid: 'v_boat', allowDm: false }]);
  });

  it('without a vessel of their own a person sets their own name', async () => {
    signIn('u_solo');
    act(() => root.render(<CommunitySettingsPage user={{ uid: 'u_solo', email: null, displayName: null }} />));
    await until(() => text().includes('Your name'), 'loaded');
    const input = host.querySelector('input[maxlength="40"]') as HTMLInputElement;
    expect(button('Save')!.disabled).toBe(true);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, ' Mia ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click(button('Save'));
    await until(() => text().includes('Name saved.'), 'saved');
    expect(t.cloud.getDoc('users/u_solo')!.messagingName).toBe('Mia');
  });
});

describe('a status-page link from outside', () => {
  it.each([
    { param: 'abcdefghijklmnopqrstuvwxyz234567', parked: 'abcdefghijklmnopqrstuvwxyz234567' },
    { param: 'not-a-token', parked: null },
  ])('?statuspage=$param leaves the address and parks $parked', ({ param, parked }) => {
    window.history.replaceState(null, '', `/app?x=1&statuspage=${param}#top`);
    takeStatusPageParam();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe('/app?x=1#top');
    expect(sessionStorage.getItem(PENDING_STATUS_PAGE_KEY)).toBe(parked);
  });

  it('after sign-in the page leaves for the share host once; a refused ticket shows nothing', async () => {
    signIn('u_owner');
    t.cloud.setDoc('statusPages/v_boat', { token: 'abcdefghijklmnopqrstuvwxyz234567', audiences: {} });
    const left: string[] = [];
    undo.push(setCommunityEnvironment({ leaveFor: (url) => left.push(url) }));
    sessionStorage.setItem(PENDING_STATUS_PAGE_KEY, 'abcdefghijklmnopqrstuvwxyz234567');
    expect(await redeemPendingStatusPage()).toBe(true);
    expect(left).toHaveLength(1);
    expect(new URL(left[0]).host).toBe(SHARE_HOST_FOR_TESTS);
    expect(sessionStorage.getItem(PENDING_STATUS_PAGE_KEY)).toBeNull();
    expect(await redeemPendingStatusPage()).toBe(false);

    sessionStorage.setItem(PENDING_STATUS_PAGE_KEY, 'zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz');
    expect(await redeemPendingStatusPage()).toBe(false);
    expect(left).toHaveLength(1);
  });
});

describe('photos', () => {
  function fakeImage(width: number, height: number, bytes: number | null): DecodedImage & { drawn: number[][] } {
    const drawn: number[][] = [];
    return {
      width,
      height,
      drawn,
      release: () => {},
      encodeJpeg: async (w, h) => {
        drawn.push([w, h]);
        return bytes === null ? null : new Blob([new Uint8Array(bytes)], { type: 'image/jpeg' });
      },
    };
  }

  it.each([
    { w: 5000, h: 3000, bytes: 1000, want: { ok: true, width: 1200, height: 720 } },
    { w: 800, h: 3000, bytes: 1000, want: { ok: true, width: 320, height: 1200 } },
    { w: 600, h: 400, bytes: 1000, want: { ok: true, width: 600, height: 400 } },
    { w: 5000, h: 1, bytes: 1000, want: { ok: true, width: 1200, height: 1 } },
    { w: 600, h: 400, bytes: null, want: { ok: false, error: 'Could not process that image.' } },
    { w: 600, h: 400, bytes: 2 * 1024 * 1024 + 1, want: { ok: false, error: 'That image is still too large after resizing.' } },
  ])('$w × $h', async ({ w, h, bytes, want }) => {
    undo.push(setCommunityEnvironment({ decodeImage: async () => fakeImage(w, h, bytes) }));
    const r = await resizePhoto(new Blob([]));
    expect(r).toMatchObject(want);
  });

  it('a vessel photo is fetched once per key, however many screens draw it', async () => {
    signIn('u_owner');
    t.cloud.community.photos.set('vessel:v_boat', { bytes: Buffer.from([1, 2]), contentType: 'image/jpeg' });
    undo.push(setCommunityEnvironment({ objectUrl: () => 'blob:photo' }));
    function Photo() {
      const url = useVesselPhoto('v_boat', 'v_boat');
      return <span>{url ?? 'none'}</span>;
    }
    act(() => root.render(<><Photo /><Photo /></>));
    await until(() => text() === 'blob:photoblob:photo', 'photos');
    act(() => root.render(<Photo />));
    expect(text()).toBe('blob:photo');
    expect(t.requests('GET', '/api/vessel/photo')).toHaveLength(1);
  });
});
