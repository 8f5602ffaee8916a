// @vitest-environment jsdom
// The Settings screen's Notifications tab as the page mounts it, with configuration sync and
// the feed running against the fake cloud on 127.0.0.1: every destination a member adds
// through the panels stays stored and reaches the vessel document, whichever panel adds it,
// and a new e-mail destination's recipient is asked for consent by the cloud.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs, feedOptionsAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { notificationConfigSyncSeams, parseNotifyEndpoints } from '../../core/alerts';
import { createManualClock } from '../../core/base/clock';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { setDefaultIdTokenSource } from '../../core/cloud/cloudClient';
import { readConfigBase } from '../../core/configSync/configSync';
import { PUSH_DELAY_MS, startVehicleConfigSync, type VehicleConfigSync } from '../../core/configSync/configSyncEngine';
import { installConfigSyncNeedsPart } from '../../core/configSync/needs';
import { attachFeed, createFeed } from '../../core/feed/feed';
import { alarmsSwitchNote } from '../../core/alarm/AlarmsOnDevicePanel';
import { createAlarmService } from '../../core/alarm/alarmService';
import { recordingAudio } from '../../core/alarm/testing/recordingAudio';
import { SettingsScreen, type SettingsCloud } from './SettingsScreen';
import { cleanup, mountRoot, text, within } from '../../core/base/testing/dom';

const OLGA = 'olga';
const cloudProps: SettingsCloud = { userDoc: {}, vessels: [], activeDoc: null, listLoaded: true, updateUserConfig: async () => undefined };

let cloud: FakeCloud;
let storage: MemoryStorage;
let host: HTMLDivElement;
let root: Root;
let sync: VehicleConfigSync;
const clock = createManualClock();
const stops: (() => void)[] = [];

beforeEach(async () => {
  cloud = await startFakeCloud();
  cloud.setDoc('vehicles/v1', {
    owner: OLGA,
    allowedUsers: [OLGA],
    members: { [OLGA]: { role: 'coowner' } },
    configRev: 1,
    lt_vessel_name: 'Osprey',
  });
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_vehicles', JSON.stringify({ v1: { id: 'v1', config: { lt_vessel_name: 'Osprey' } } }));
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem('lt_my_role', 'coowner');
  storage.setItem('lt_is_owner', '1');

  // The panels' own calls go to the configured API base; the test hands them to the fake.
  const loopbackFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    if (url.startsWith(cloud.url + '/')) return loopbackFetch(url, init);
    if (!url.startsWith(DEFAULT_WORKER_URL + '/')) return Promise.reject(new Error(`unexpected address ${url}`));
    return loopbackFetch(cloud.url + url.slice(DEFAULT_WORKER_URL.length), init);
  });
  setDefaultIdTokenSource(() => makeEmulatorStyleToken(OLGA, { email: 'olga@example.com' }));
  stops.push(installConfigSyncNeedsPart(notificationConfigSyncSeams({ runMove: async () => [] })));

  const feed = createFeed({ ...feedOptionsAs(cloud, OLGA), storage });
  stops.push(attachFeed(feed));
  feed.start();
  stops.push(() => feed.stop());
  sync = startVehicleConfigSync({ uid: OLGA, email: 'olga@example.com', clock, cloud: cloudAs(cloud, OLGA), appVersion: '1.0.119' });
  stops.push(() => sync.stop());
  await until(() => readConfigBase('v1') !== null, 'the vessel document applied');

  ({ host, root } = mountRoot());
});

afterEach(async () => {
  cleanup();
  stops.splice(0).reverse().forEach((s) => s());
  setDefaultIdTokenSource(null);
  vi.unstubAllGlobals();
  setWebStorage(null);
  await cloud.close();
});

const panel = (name: string) => host.querySelector<HTMLElement>(`section[aria-label="${name}"]`)!;
const storedIds = () => parseNotifyEndpoints(storage.getItem('sh_notify_endpoints')).map((e) => e.id);
const cloudIds = () => parseNotifyEndpoints(cloud.getDoc('vehicles/v1')?.sh_notify_endpoints as string).map((e) => e.id);

async function fill(scope: HTMLElement, label: string, value: string) {
  const el = scope.querySelector<HTMLInputElement | HTMLSelectElement>(`[aria-label="${label}"]`)!;
  await act(async () => {
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}
const press = (scope: HTMLElement, name: string) => within(scope).press(name);

/** Lets sync's push delay run out and waits for what it sent. */
async function letSyncPush() {
  await act(async () => clock.advance(PUSH_DELAY_MS));
  await sync.whenIdle();
}

const addDestination = (channel: string, address: string, name: string) => async () => {
  const form = panel('Additional notifications');
  await fill(form, 'Channel', channel);
  await fill(form, 'Address', address);
  await fill(form, 'Name', name);
  await press(form, 'Add');
};

// `ids`: what is stored after the step, and what the vessel document holds once sync pushed
// it. The member's own push destination is stored quietly when the tab opens, so it travels
// with the next change.
const STEPS: { step: string; run: () => Promise<void>; ids: string[]; inCloud?: string[] }[] = [
  { step: 'open the tab', run: async () => {}, ids: ['push:olga'], inCloud: [] },
  { step: 'add an e-mail', run: addDestination('email', 'Mom@Example.com', 'Mom'), ids: ['push:olga', 'email:mom@example.com'] },
  {
    step: 'save a web hook',
    run: async () => {
      await fill(panel('Integrations'), 'Webhook address', 'https://hooks.example.com/boat');
      await press(panel('Integrations'), 'Save');
    },
    ids: ['push:olga', 'email:mom@example.com', 'webhook:https://hooks.example.com/boat'],
  },
  {
    step: 'add an SMS',
    run: addDestination('sms', '+1 (555) 123-4567', 'Deckhand'),
    ids: ['push:olga', 'email:mom@example.com', 'webhook:https://hooks.example.com/boat', 'sms:+15551234567'],
  },
];

it('open the tab, add an e-mail, save a web hook, add an SMS: no step loses an earlier destination, here or in the cloud', async () => {
  await act(async () => root.render(<SettingsScreen user={{ uid: OLGA, email: 'olga@example.com' }} cloud={cloudProps} tab="notifications" />));
  for (const { step, run, ids, inCloud = ids } of STEPS) {
    await run();
    expect(storedIds(), `stored after "${step}"`).toEqual(ids);
    await letSyncPush();
    await until(() => cloudIds().length === inCloud.length, `the cloud's list after "${step}"`);
    expect(cloudIds(), `in the cloud after "${step}"`).toEqual(inCloud);
    expect(storedIds(), `stored once synced after "${step}"`).toEqual(ids);
  }
  expect(sync.banner.message()).toBeNull();
});

it('a new e-mail destination is in the cloud before its consent is asked: the request is recorded and the row awaits it', async () => {
  await act(async () => root.render(<SettingsScreen user={{ uid: OLGA, email: 'olga@example.com' }} cloud={cloudProps} tab="notifications" />));
  await addDestination('email', 'Mom@Example.com', 'Mom')();
  await vi.waitFor(() => expect(text()).toContain('Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.'));
  expect(cloud.alerts.consentRequests).toEqual([expect.objectContaining({ vid: 'v1', address: 'mom@example.com', by: OLGA })]);
  expect(text()).not.toContain('couldn’t send the confirmation');
  const row = [...panel('Additional notifications').querySelectorAll('li')].find((li) => li.textContent?.includes('Mom'))!;
  expect(row.textContent).toContain('Unverified');
  // The configuration push that follows finds the list already there and leaves no conflict.
  await letSyncPush();
  expect(cloudIds()).toEqual(['push:olga', 'email:mom@example.com']);
  expect(sync.banner.message()).toBeNull();
});

it('the tab shows its panels in their order', async () => {
  await act(async () => root.render(<SettingsScreen user={{ uid: OLGA, email: 'olga@example.com' }} cloud={cloudProps} tab="notifications" />));
  const titles = [...host.querySelectorAll('h3')].map((h) => h.textContent);
  expect(titles).toEqual([
    'Notification cloud sync',
    expect.stringContaining('Alarms on this device'),
    'My notifications',
    'Offline alerts',
    'Alarms in each mode',
    'Additional notifications',
    'Integrations',
  ]);
});

it('“Alarms on this device” says what its switch turns off, and the switch turns off just that', async () => {
  await act(async () => root.render(<SettingsScreen user={{ uid: OLGA, email: 'olga@example.com' }} cloud={cloudProps} tab="notifications" />));
  const card = host.querySelector<HTMLElement>('.alarms-on-device')!;
  const heading = () => card.querySelector('h3')!.textContent;
  expect(heading()).toBe('Alarms on this device ENABLED');
  expect(card.textContent).toContain(
    'This switch turns off the notifications this phone or computer shows for alarms. Alarms sound here either way — choose “🔇 Silent” below to stop the sound.',
  );
  await act(async () => card.querySelector<HTMLInputElement>('input[role="switch"][aria-label="Alarms on this device"]')!.click());
  expect(heading()).toBe('Alarms on this device DISABLED');
  expect(card.textContent).toContain('Notifications on this phone or computer are off. Alarms still sound here — choose “🔇 Silent” below to stop the sound.');
  expect(card.textContent).not.toContain(alarmsSwitchNote(true));
  expect(storage.getItem('lt_notif_enabled')).toBe('false');

  // A flood raised now sounds, and shows no notification.
  const audio = recordingAudio();
  const notes: unknown[] = [];
  const service = createAlarmService({ log: () => {}, clock, audio: audio.factory, notify: async (n) => void notes.push(n), storage, quietMode: () => 'standard' });
  try {
    service.triggerAlert('CRITICAL', 'Flood Sensor Triggered!', false, { category: 'flood', latch: true });
    expect(audio.played().map((o) => o.type)).toEqual(['square']);
    expect(notes).toEqual([]);
  } finally {
    service.dispose();
  }
});
