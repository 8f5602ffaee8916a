// @vitest-environment jsdom
// The add-sensor dialog against the fake cloud on loopback: the not-yet answers, the scan
// and keys forms with every refusal in the user's words, and the join poll on the page's
// manual clock.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { QR_SCAN_INTERVAL_MS } from '../useQrCamera';
import { LORA_VID, OWNER, loraTestPage, scriptedCamera, startLoraCloud, type LoraCloud, type LoraTestPage } from '../../testing/loraTestKit';
import { AddLoraSensorDialog, JOIN_POLL_MS } from './AddLoraSensorDialog';
import { button, buttons, cleanup, mountRoot, press as click, text, typeNow, until } from '../../../core/base/testing/dom';
import { setDevicesEnvironment } from '../../devicesEnvironment';

const OURS = 'A84041000181C0DE';
const OTHER = '0004A30B001C0530';
const KEY = '8F3A1C55D20B47E99A61C3F0B7D5E214';

let lc: LoraCloud;
let page: LoraTestPage;
let host: HTMLElement;
let root: Root;
let added: string[];
let closed: number;

beforeAll(async () => {
  lc = await startLoraCloud();
});
afterAll(() => lc.close());
beforeEach(() => {
  page = loraTestPage(lc);
  lc.cloud.lora.addProduct(OURS, 'qb-flood-1');
  ({ host, root } = mountRoot());
  added = [];
  closed = 0;
});
afterEach(() => {
  cleanup();
  page.done();
});

const input = (id: string) => host.querySelector(`#${id}`) as HTMLInputElement | null;
const requests = (path: string) => lc.cloud.state.requests.filter((r) => r.path === `/api/docks/lora/${path}`);

const type = (id: string, value: string) => typeNow(input(id), value);

async function open(vid = LORA_VID) {
  await act(async () =>
    root.render(<AddLoraSensorDialog vid={vid} onAdded={(eui) => added.push(eui)} onClose={() => closed++} />),
  );
  await until(() => !text().includes('Loading…'), 'the first list read');
}

async function submit(form: 'scan' | 'keys') {
  const before = requests('add').length;
  await act(async () => (host.querySelector(`form[data-form="${form}"]`) as HTMLFormElement).requestSubmit());
  return before;
}

/** Submits and waits until the cloud was asked and the dialog has its answer. */
async function submitAndWait(form: 'scan' | 'keys', until_: () => boolean) {
  await submit(form);
  await until(until_, 'the answer to the add');
}

async function openKeys() {
  await click('Not a Quaybright sensor? Enter its keys');
  await until(() => input('lora-add-model') !== null || !text().includes('Loading…'), 'the catalogue');
}

describe('a cloud that does not offer LoRa yet', () => {
  it.each([{ mode: 'unknown-route' as const }, { mode: 'missing-vid' as const }])('($mode) blocks the dialog', async ({ mode }) => {
    lc.cloud.lora.notYet = mode;
    await open();
    expect(text()).toContain('Available with the next server update.');
    expect(input('lora-add-deveui')).toBeNull();
    await click('Cancel');
    expect(closed).toBe(1);
  });
});

describe('the scan form', () => {
  it('offers typing the DevEUI where the camera cannot scan', async () => {
    await open();
    expect(text()).toContain('Enter the details printed on the sensor or its box.');
    expect(text()).toContain('Type the DevEUI printed on the sensor (16 characters).');
    expect(buttons().some((b) => b.textContent === 'Scan the sensor’s QR code')).toBe(false);
  });

  it('where the camera can scan, the DevEUI comes from the sensor’s QR code', async () => {
    const cam = scriptedCamera();
    const undo = setDevicesEnvironment({ lora: { isAndroidApp: () => true, barcodeDetector: () => cam.factory, getUserMedia: () => async () => cam.stream } });
    const play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(async () => {});
    try {
      await open();
      expect(text()).toContain('16 characters, 0–9 and A–F');
      await click('Scan the sensor’s QR code');
      await until(() => host.querySelector('video') !== null, 'the scanner');
      Object.defineProperty(host.querySelector('video')!, 'readyState', { configurable: true, get: () => 2 });
      await act(async () => page.clock.advance(QR_SCAN_INTERVAL_MS));
      await until(() => cam.detections.length === 1, 'a detection');
      await act(async () => cam.detections[0].resolve([`LW:D0:70B3D57ED0000001:${OURS}:A8400001`]));
      expect(input('lora-add-deveui')?.value).toBe(OURS);
      expect(cam.tracksStopped).toBe(1);
    } finally {
      play.mockRestore();
      undo();
    }
  });

  it('adds the sensor, then polls the list every 15 s until it has joined', async () => {
    await open();
    type('lora-add-deveui', 'a8-40-41-00-01-81-c0-de');
    type('lora-add-name', '  Bilge  ');
    await submitAndWait('scan', () => text().includes('Sensor added.'));
    expect(requests('add').at(-1)?.body).toEqual({ vid: LORA_VID, devEui: OURS, name: 'Bilge' });
    expect(added).toEqual([OURS]);
    expect(text()).toContain('Waiting for Bilge to join the network…');
    expect(text()).toContain('This can take up to a few minutes.');

    const reads = requests('list').length;
    await act(async () => page.clock.advance(JOIN_POLL_MS - 1));
    expect(requests('list').length).toBe(reads);
    await act(async () => page.clock.advance(1));
    await until(() => requests('list').length === reads + 1, 'the first poll');
    // One read is not enough for the fake's sensor to join.
    await act(() => new Promise((r) => setTimeout(r, 30)));
    expect(text()).not.toContain('Joined.');
    await act(async () => page.clock.advance(JOIN_POLL_MS));
    await until(() => text().includes('Joined.'), 'the join');
    expect(text()).not.toContain('Waiting for');
    await act(async () => page.clock.advance(5 * JOIN_POLL_MS));
    expect(requests('list').length).toBe(reads + 2);

    await click('Add another sensor');
    expect(input('lora-add-deveui')?.value).toBe('');
  });

  it('names the DevEUI while it waits when no name was given', async () => {
    await open();
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('Sensor added.'));
    expect(requests('add').at(-1)?.body).toEqual({ vid: LORA_VID, devEui: OURS });
    expect(text()).toContain(`Waiting for ${OURS} to join the network…`);
  });

  it.each([
    { eui: 'A84041000181C0D', name: '', want: 'The DevEUI must be 16 characters, 0–9 and A–F.' },
    { eui: OURS, name: 'n'.repeat(61), want: 'Keep the name to 60 characters or fewer.' },
  ])('refuses $want before asking the cloud', async ({ eui, name, want }) => {
    await open();
    type('lora-add-deveui', eui);
    type('lora-add-name', name);
    await submit('scan');
    expect(text()).toContain(want);
    expect(requests('add')).toHaveLength(0);
  });

  it('already added on this vessel: reads the list again and says so', async () => {
    lc.cloud.lora.seed(LORA_VID, { devEui: OURS, catalogId: 'qb-flood-1', name: 'Bilge' });
    await open();
    const reads = requests('list').length;
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('A sensor with that DevEUI is already registered.'));
    expect(requests('list').length).toBe(reads + 1);
  });

  it('already added elsewhere: asks to contact support', async () => {
    lc.cloud.lora.seed('v_elsewhere1', { devEui: OURS, catalogId: 'qb-flood-1' });
    await open();
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('This sensor has already been added. If it’s yours, contact support to move it.'));
  });

  it('another maker’s sensor opens the keys form with the DevEUI and name carried over', async () => {
    await open();
    type('lora-add-deveui', OTHER.toLowerCase());
    type('lora-add-name', 'Fridge');
    await submitAndWait('scan', () => text().includes('This isn’t a Quaybright sensor. Enter its AppKey to add it.'));
    await until(() => input('lora-add-model') !== null, 'the catalogue');
    expect(input('lora-add-deveui')?.value).toBe(OTHER);
    expect(input('lora-add-name')?.value).toBe('Fridge');
    expect(input('lora-add-appkey')?.type).toBe('password');

    type('lora-add-model', 'dragino-lht65n');
    type('lora-add-appkey', KEY.toLowerCase());
    await submitAndWait('keys', () => text().includes('Sensor added.'));
    expect(requests('add').at(-1)?.body).toEqual({ vid: LORA_VID, devEui: OTHER, catalogId: 'dragino-lht65n', appKey: KEY, name: 'Fridge' });
    expect(text()).toContain('Waiting for Fridge to join the network…');
  });

  it('429 with retryAfterSec 61 asks to try again in 2 minutes', async () => {
    await open();
    lc.cloud.fail({ path: '/api/docks/lora/add', status: 429, json: { code: 'rate_limited', error: 'rate_limited', retryAfterSec: 61 } });
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('Too many tries. Try again in 2 minutes.'));
    expect(added).toEqual([]);
  });

  it('the fake’s own rate limit: the minute left, rounded up', async () => {
    lc.cloud.lora.addsPerMinute = 1;
    lc.cloud.lora.seed('v_elsewhere1', { devEui: OURS, catalogId: 'qb-flood-1' });
    await open();
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('already been added'));
    await act(async () => page.clock.advance(30_000));
    await submitAndWait('scan', () => text().includes('Too many tries. Try again in 1 minutes.'));
  });
});

describe('the keys form', () => {
  it('a maker’s sensor sent with keys goes back to the scan form, its AppKey cleared', async () => {
    await open();
    await openKeys();
    type('lora-add-model', 'qb-flood-1');
    type('lora-add-deveui', OURS);
    type('lora-add-appkey', KEY);
    await submitAndWait('keys', () => text().includes('This is a Quaybright sensor. Scan the QR code on the sensor to add it.'));
    expect(host.querySelector('form[data-form="scan"]')).not.toBeNull();
    expect(input('lora-add-deveui')?.value).toBe(OURS);
    await openKeys();
    expect(input('lora-add-appkey')?.value).toBe('');
  });

  it.each([
    { what: 'no model', model: '', eui: OTHER, key: KEY, want: 'Choose a model.' },
    { what: 'a bad DevEUI', model: 'dragino-lht65n', eui: 'XYZ', key: KEY, want: 'The DevEUI must be 16 characters, 0–9 and A–F.' },
    { what: 'an AppKey of 31 digits', model: 'dragino-lht65n', eui: OTHER, key: KEY.slice(1), want: 'The AppKey must be 32 characters, 0–9 and A–F.' },
    { what: 'an AppKey of 33 digits', model: 'dragino-lht65n', eui: OTHER, key: KEY + 'A', want: 'The AppKey must be 32 characters, 0–9 and A–F.' },
  ])('refuses $what before asking the cloud', async ({ model, eui, key, want }) => {
    await open();
    await openKeys();
    type('lora-add-model', model);
    type('lora-add-deveui', eui);
    type('lora-add-appkey', key);
    await submit('keys');
    expect(text()).toContain(want);
    expect(requests('add')).toHaveLength(0);
  });

  it('the catalogue leaves trackers out', async () => {
    await open();
    await openKeys();
    const options = [...host.querySelectorAll('#lora-add-model option')].map((o) => o.textContent);
    expect(options).toEqual([
      'Choose a model',
      'Quaybright FL1 — Flood sensor',
      'Dragino LHT65N — Temperature and humidity',
      'Quaybright CT4 — Four-channel current monitor',
      'Quaybright SP1 — Shore-power outlet',
    ]);
  });

  it.each([
    { what: 'a refusal', fault: { status: 500, json: { error: 'down' } }, want: 'Could not load the sensor models.' },
    { what: 'no answer', fault: { drop: true }, want: 'Could not reach Quaybright. Check the connection and try again.' },
    { what: 'an empty catalogue', fault: { status: 200, json: { devices: [] } }, want: 'No sensor models are available yet, so sensors can’t be added yet.' },
  ])('the catalogue: $what', async ({ fault, want }) => {
    lc.cloud.fail({ path: '/api/station/v1/catalog', ...fault });
    await open();
    await openKeys();
    expect(text()).toContain(want);
    expect(button('Add sensor')!.disabled).toBe(true);
  });

  const addError = (status: number, error: string) => ({ path: '/api/docks/lora/add', status, json: { code: error, error } });
  it.each([
    {
      what: 'a model gone from the catalogue',
      setup: () => (lc.cloud.lora.catalog = lc.cloud.lora.catalog.filter((m) => m.catalogId !== 'dragino-lht65n')),
      want: 'That model isn’t available any more. Choose another.',
    },
    {
      what: 'a factory-default AppKey',
      key: '00000000000000000000000000000000',
      want: 'This AppKey is a factory default or too easy to guess, so anyone could pretend to be this sensor. Set a new AppKey on the sensor, then add it.',
    },
    { what: 'a tracker', setup: () => lc.cloud.fail(addError(400, 'tracker_not_for_boats')), want: 'That model is a tracker, which can’t be added to a vessel.' },
    {
      what: 'a DevEUI another vessel holds',
      setup: () => lc.cloud.lora.seed('v_elsewhere1', { devEui: OTHER, catalogId: 'dragino-lht65n' }),
      want: 'A sensor with that DevEUI is already registered.',
    },
    { what: 'a field refused by the cloud', setup: () => lc.cloud.fail(addError(400, 'devEui is not allowed')), want: 'The DevEUI must be 16 characters, 0–9 and A–F.' },
    { what: 'an AppKey refused by the cloud', setup: () => lc.cloud.fail(addError(400, 'appKey rejected')), want: 'The AppKey must be 32 characters, 0–9 and A–F.' },
    { what: 'both keys and a claim token', setup: () => lc.cloud.fail(addError(400, 'appKey_and_claimToken')), want: 'Could not add the sensor.' },
    {
      what: 'a member without add_device',
      setup: () => {
        lc.cloud.setDoc(`vehicles/${LORA_VID}`, { owner: OWNER, members: { crew1: { role: 'admin' } } });
        page.signInAs('crew1');
      },
      want: 'Adding a sensor needs the vessel’s owner or a co-owner.',
    },
    { what: 'the network server down', setup: () => (lc.cloud.lora.unavailable = true), want: 'Adding sensors isn’t available right now. Try again later.' },
    { what: 'no answer', setup: () => lc.cloud.fail({ path: '/api/docks/lora/add', drop: true }), want: 'Could not reach Quaybright. Check the connection and try again.' },
    { what: 'a server error', setup: () => lc.cloud.fail({ path: '/api/docks/lora/add', status: 500, html: true }), want: 'Could not add the sensor.' },
    { what: 'signed out', setup: () => page.signInAs(null), want: 'Sign in first.' },
  ])('$what', async ({ setup, key, want }) => {
    await open();
    await openKeys();
    setup?.();
    type('lora-add-model', 'dragino-lht65n');
    type('lora-add-deveui', OTHER);
    type('lora-add-appkey', key ?? KEY);
    await submitAndWait('keys', () => text().includes(want));
    expect(added).toEqual([]);
  });

  it('the demo vessel is read-only', async () => {
    await open('demo-vehicle');
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('The demo vessel is read-only.'));
  });

  it('a not-yet answer to the add itself', async () => {
    await open();
    lc.cloud.lora.notYet = 'unknown-route';
    type('lora-add-deveui', OURS);
    await submitAndWait('scan', () => text().includes('Available with the next server update.'));
  });
});

describe('who is asked', () => {
  it('the owner’s token goes with every call', async () => {
    await open();
    expect(requests('list').every((r) => r.uid === OWNER)).toBe(true);
  });
});
