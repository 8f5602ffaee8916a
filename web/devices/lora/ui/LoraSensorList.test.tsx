// @vitest-environment jsdom
// The sensor list with its hook against the fake cloud on loopback: what each sensor shows,
// rename and remove with their refusals, the demo vessel, and the shore-power relay with its
// command moving through the fake's states on the page's manual clock.
import { act, useMemo } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { loraLiveDocPath, loraPermissions, type LoraPermissions } from '../loraModel';
import { LORA_VID, OWNER, loraTestPage, startLoraCloud, type LoraCloud, type LoraTestPage } from '../../testing/loraTestKit';
import { RELAY_REREAD_MS, useLoraSensors } from '../useLoraSensors';
import { LoraSensorList } from './LoraSensorList';
import { cleanup, mountRoot, text, until } from '../../../core/base/testing/dom';

const FLOOD = 'A84041000181C0DE';
const OUTLET = 'A840410000000001';
const CURRENT = 'A840410000000002';

let lc: LoraCloud;
let page: LoraTestPage;
let host: HTMLElement;
let root: Root;
let addClicks: number;

beforeAll(async () => {
  lc = await startLoraCloud();
});
afterAll(() => lc.close());
beforeEach(() => {
  page = loraTestPage(lc);
  ({ host, root } = mountRoot());
  addClicks = 0;
});
afterEach(() => {
  cleanup();
  page.done();
});

const ALL: LoraPermissions = { add: true, rename: true, remove: true, relay: true };

function Harness({ vid, perms, demo, enabled = true }: { vid: string; perms: LoraPermissions; demo: boolean; enabled?: boolean }) {
  const { list, reload } = useLoraSensors(vid, enabled);
  const stablePerms = useMemo(() => perms, [perms]);
  return <LoraSensorList vid={vid} list={list} perms={stablePerms} demo={demo} onChanged={reload} onAddSensor={() => addClicks++} />;
}

const card = (eui: string) => host.querySelector(`[data-deveui="${eui}"]`) as HTMLElement | null;
const cardText = (eui: string) => card(eui)?.textContent ?? '';
const buttonsIn = (el: ParentNode) => [...el.querySelectorAll('button')];
const buttonIn = (el: ParentNode, label: string) => buttonsIn(el).find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const clickIn = (el: ParentNode, label: string) => act(async () => buttonIn(el, label)!.click());
const requests = (path: string, method?: string) =>
  lc.cloud.state.requests.filter((r) => r.path === `/api/docks/lora/${path}` && (method === undefined || r.method === method));

async function show({ vid = LORA_VID, perms = ALL, demo = false } = {}) {
  await act(async () => root.render(<Harness vid={vid} perms={perms} demo={demo} />));
  await until(() => !text().includes('Loading…'), 'the list');
}

function rename(eui: string, value: string) {
  const input = card(eui)!.querySelector('input') as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  return act(async () => (card(eui)!.querySelector('form') as HTMLFormElement).requestSubmit());
}

describe('the list', () => {
  it('says when the vessel has no sensors, and offers adding one', async () => {
    await show();
    expect(text()).toContain('LoRa sensors');
    expect(text()).toContain('No LoRa sensors on this vessel yet.');
    await clickIn(host, 'Add sensor');
    expect(addClicks).toBe(1);
  });

  it.each([
    { what: 'a cloud without LoRa', setup: () => (lc.cloud.lora.notYet = 'unknown-route'), want: 'Available with the next server update.', add: false },
    { what: 'a failed read', setup: () => lc.cloud.fail({ path: '/api/docks/lora/list', status: 500, html: true }), want: 'Could not read this vessel’s LoRa sensors.', add: true },
  ])('$what', async ({ setup, want, add }) => {
    setup();
    await show();
    expect(text()).toContain(want);
    expect(buttonIn(host, 'Add sensor') !== undefined).toBe(add);
  });

  it('shows each sensor by name, with its model, state, battery, signal and notes', async () => {
    const now = page.clock.now();
    lc.cloud.lora.seed(LORA_VID, { devEui: FLOOD, catalogId: 'qb-flood-1', name: 'bilge', battery: 81.6, rssi: -97.4, snr: 7.5, lastSeenAt: now - 5 * 60_000, signalWeak: true });
    lc.cloud.lora.seed(LORA_VID, { devEui: CURRENT, catalogId: 'qb-current-4', name: 'Amps', joined: false, lastSeenAt: 0 });
    await show();
    await until(() => cardText(FLOOD).includes('Quaybright FL1'), 'the catalogue');
    expect([...host.querySelectorAll('[data-deveui]')].map((el) => el.getAttribute('data-deveui'))).toEqual([CURRENT, FLOOD]);
    const flood = cardText(FLOOD);
    expect(flood).toContain('bilgeWeak signal');
    expect(flood).toContain("This sensor's signal is weak, so its alarms and all-clears may be delayed or missed.");
    expect(flood).toContain('ModelQuaybright FL1 — Flood sensor');
    expect(flood).toContain('StatusJoined');
    expect(flood).toContain('Last heard5 min ago');
    expect(flood).toContain('Battery82%');
    expect(flood).toContain('Signal-97 dBm · SNR 7.5 dB');
    expect(flood).toContain('A flood alarm needs water detected for about a minute');
    expect(flood).not.toContain('Shore power');

    const amps = cardText(CURRENT);
    expect(amps).not.toContain('Weak signal');
    expect(amps).toContain('StatusNot joined');
    expect(amps).toContain('Last heardnever');
    expect(amps).toContain('Battery—');
    expect(amps).toContain('Signal—');
    expect(amps).toContain('If this sensor is reset, remove it here and add it again.');

    // The age is redrawn as time passes.
    await act(async () => page.clock.advance(2 * 60 * 60_000));
    expect(cardText(FLOOD)).toContain('Last heard2 h ago');
  });

  it('current per channel from the live reading, non-numeric values skipped', async () => {
    lc.cloud.lora.seed(LORA_VID, { devEui: CURRENT, catalogId: 'qb-current-4', name: 'Amps' });
    page.live.set(loraLiveDocPath(LORA_VID, CURRENT), { a1: 12.345, a2: 'n/a', a3: true, a4: 0.5 });
    await show();
    expect(page.live.subscribers(`vehicles/${LORA_VID}/sensorState/lora-${CURRENT.toLowerCase()}`)).toBe(1);
    const amps = cardText(CURRENT);
    expect(amps).toContain('Channel 112.35 A');
    expect(amps).toContain('Channel 40.50 A');
    expect(amps).not.toContain('Channel 2');
    expect(amps).not.toContain('Channel 3');
    await act(async () => page.live.set(loraLiveDocPath(LORA_VID, CURRENT), { a2: 3 }));
    expect(cardText(CURRENT)).toContain('Channel 23.00 A');
    expect(cardText(CURRENT)).not.toContain('Channel 1');
  });
});

describe('useLoraSensors', () => {
  it('reads nothing until enabled, and starts over for another vessel', async () => {
    lc.cloud.lora.seed(LORA_VID, { devEui: FLOOD, catalogId: 'qb-flood-1', name: 'Bilge' });
    await act(async () => root.render(<Harness vid={LORA_VID} perms={ALL} demo={false} enabled={false} />));
    await act(() => new Promise((r) => setTimeout(r, 30)));
    expect(requests('list')).toHaveLength(0);
    expect(text()).toContain('Loading…');
    await act(async () => root.render(<Harness vid={LORA_VID} perms={ALL} demo={false} />));
    await until(() => card(FLOOD) !== null, 'the list');
    lc.cloud.setDoc('vehicles/v_lora00002', { owner: OWNER });
    await act(async () => root.render(<Harness vid="v_lora00002" perms={ALL} demo={false} />));
    expect(card(FLOOD)).toBeNull();
    await until(() => text().includes('No LoRa sensors on this vessel yet.'), 'the other vessel');
    expect(requests('list').at(-1)?.query).toEqual({ vid: 'v_lora00002' });
  });
});

describe('rename and remove', () => {
  beforeEach(() => {
    lc.cloud.lora.seed(LORA_VID, { devEui: FLOOD, catalogId: 'qb-flood-1', name: 'Bilge' });
  });

  it('renames, and the list shows the new name', async () => {
    await show();
    await clickIn(card(FLOOD)!, 'Rename');
    expect((card(FLOOD)!.querySelector('input') as HTMLInputElement).value).toBe('Bilge');
    await rename(FLOOD, '  Forward bilge ');
    await until(() => cardText(FLOOD).includes('Renamed.'), 'the rename');
    expect(requests('rename').at(-1)?.body).toEqual({ vid: LORA_VID, devEui: FLOOD, name: 'Forward bilge' });
    await until(() => cardText(FLOOD).startsWith('Forward bilge'), 'the reload');
  });

  it('a name of 61 characters is refused on the page', async () => {
    await show();
    await clickIn(card(FLOOD)!, 'Rename');
    await rename(FLOOD, 'n'.repeat(61));
    expect(cardText(FLOOD)).toContain('Keep the name to 60 characters or fewer.');
    expect(requests('rename')).toHaveLength(0);
  });

  it('removes after the confirmation', async () => {
    await show();
    await clickIn(card(FLOOD)!, 'Remove');
    expect(requests('remove')).toHaveLength(0);
    await clickIn(card(FLOOD)!, 'Remove Bilge');
    await until(() => text().includes('Removed Bilge.'), 'the removal');
    await until(() => card(FLOOD) === null, 'the reload');
    expect(text()).toContain('No LoRa sensors on this vessel yet.');
    expect(lc.cloud.lora.claims.has(FLOOD)).toBe(false);
  });

  it('a sensor already gone: says so and reads the list again', async () => {
    await show();
    lc.cloud.lora.vessels.get(LORA_VID)!.delete(FLOOD);
    const reads = requests('list').length;
    await clickIn(card(FLOOD)!, 'Rename');
    await rename(FLOOD, 'Aft');
    await until(() => requests('list').length === reads + 1, 'the reload');
    await until(() => card(FLOOD) === null, 'the sensor to go');
  });

  it.each([
    { action: 'Rename', role: 'control', want: 'Renaming or removing a sensor needs the vessel’s owner, a co-owner or a Limited Admin.' },
    { action: 'Remove', role: 'control', want: 'Renaming or removing a sensor needs the vessel’s owner, a co-owner or a Limited Admin.' },
  ])('$action refused by the cloud for a $role member', async ({ action, role, want }) => {
    lc.cloud.setDoc(`vehicles/${LORA_VID}`, { owner: OWNER, members: { crew1: { role } } });
    page.signInAs('crew1');
    await show();
    await clickIn(card(FLOOD)!, action);
    if (action === 'Rename') await rename(FLOOD, 'Aft');
    else await clickIn(card(FLOOD)!, 'Remove Bilge');
    await until(() => cardText(FLOOD).includes(want), 'the refusal');
  });

  it('the no-such-device answer of a remove', async () => {
    await show();
    await clickIn(card(FLOOD)!, 'Remove');
    lc.cloud.fail({ path: '/api/docks/lora/remove', status: 404, json: { code: 'no_such_device', error: 'no_such_device' } });
    await clickIn(card(FLOOD)!, 'Remove Bilge');
    await until(() => cardText(FLOOD).includes('That sensor isn’t on this vessel any more.'), 'the refusal');
  });

  it('the demo vessel is read-only for a rename the cloud refuses', async () => {
    await show();
    lc.cloud.fail({ path: '/api/docks/lora/rename', status: 403, json: { code: 'forbidden', error: 'the demo vessel is read-only' } });
    await clickIn(card(FLOOD)!, 'Rename');
    await rename(FLOOD, 'Aft');
    await until(() => cardText(FLOOD).includes('The demo vessel is read-only.'), 'the refusal');
  });
});

describe('the demo vessel', () => {
  it('is read-only: no actions at all', async () => {
    lc.cloud.lora.seed('demo-vehicle', { devEui: FLOOD, catalogId: 'qb-flood-1', name: 'Bilge' });
    lc.cloud.lora.seed('demo-vehicle', { devEui: OUTLET, catalogId: 'qb-outlet-1', name: 'Shore' });
    page.signInAs('visitor');
    await show({ vid: 'demo-vehicle', perms: loraPermissions({ role: 'coowner', isOwner: true }, 'demo-vehicle'), demo: true });
    expect(text()).toContain('The demo vessel is read-only.');
    expect(card(FLOOD)).not.toBeNull();
    expect(buttonsIn(host)).toEqual([]);
  });
});

describe('the shore-power relay', () => {
  beforeEach(() => {
    lc.cloud.lora.seed(LORA_VID, { devEui: OUTLET, catalogId: 'qb-outlet-1', name: 'Shore', relay: { on: false, reportedAt: 1, command: null } });
  });
  const livePath = () => loraLiveDocPath(LORA_VID, OUTLET);
  const outlet = () => card(OUTLET)!;
  const offered = () => buttonsIn(outlet()).map((b) => b.textContent).filter((t) => t?.startsWith('Turn '));

  it('switches on through the queued command: pending, sent when the outlet reports, then confirmed on the next read', async () => {
    await show();
    expect(cardText(OUTLET)).toContain('Shore powerOff');
    expect(offered()).toEqual(['Turn on']);

    await clickIn(outlet(), 'Turn on');
    await until(() => cardText(OUTLET).includes('Turning on. This is sent after the outlet’s next check-in.'), 'the command');
    expect(requests('relay', 'POST').at(-1)?.body).toEqual({ vid: LORA_VID, devEui: OUTLET, on: true });
    expect(offered()).toEqual(['Turn off']);

    // The outlet's switch output changes in its live reading: the state is read at once.
    const reads = requests('relay', 'GET').length;
    await act(async () => page.live.set(livePath(), { 'switch:0': { output: false } }));
    await until(() => requests('relay', 'GET').length === reads + 1, 'the read on the live change');
    await until(() => cardText(OUTLET).includes('Sent to the outlet. Waiting for it to confirm it’s on.'), 'sent');

    // While it waits, the state is read every minute.
    await act(async () => page.clock.advance(RELAY_REREAD_MS - 1));
    expect(requests('relay', 'GET').length).toBe(reads + 1);
    await act(async () => page.clock.advance(1));
    await until(() => cardText(OUTLET).includes('The outlet confirmed it’s on.'), 'confirmed');
    expect(cardText(OUTLET)).toContain('Shore powerOff'); // the live reading still says off
    await act(async () => page.live.set(livePath(), { 'switch:0': { output: true } }));
    await until(() => cardText(OUTLET).includes('Shore powerOn'), 'the live reading');
    expect(offered()).toEqual(['Turn off']);

    // Settled: no more reads.
    const settled = requests('relay', 'GET').length;
    await act(async () => page.clock.advance(5 * RELAY_REREAD_MS));
    expect(requests('relay', 'GET').length).toBe(settled);
  });

  it('a command the outlet never confirms shows that it did not confirm in time', async () => {
    lc.cloud.lora.relayOutcome = 'stay';
    lc.cloud.lora.relayTtlMs = 90_000;
    await show();
    await clickIn(outlet(), 'Turn on');
    await until(() => cardText(OUTLET).includes('Turning on.'), 'the command');
    await act(async () => page.clock.advance(RELAY_REREAD_MS));
    await until(() => cardText(OUTLET).includes('Sent to the outlet.'), 'sent');
    await act(async () => page.clock.advance(30_000));
    await until(() => cardText(OUTLET).includes('The outlet didn’t confirm in time.'), 'the expiry');
    expect(lc.cloud.lora.sensor(LORA_VID, OUTLET)?.relay?.command?.state).toBe('sent');
    expect(offered()).toEqual(['Turn on']);
  });

  it('shows the lost shore power', async () => {
    page.live.set(livePath(), { event: 'shore_power.lost' });
    await show();
    expect(cardText(OUTLET)).toContain('Shore power lost');
    expect(cardText(OUTLET)).toContain('The shore power outlet monitor stopped reporting. Shore power may be off.');
  });

  it.each([
    { what: 'a monitor member', role: 'monitor', want: 'Your role on this vessel is view-only.' },
  ])('refused for $what', async ({ role, want }) => {
    lc.cloud.setDoc(`vehicles/${LORA_VID}`, { owner: OWNER, members: { crew1: { role } } });
    page.signInAs('crew1');
    await show();
    await clickIn(outlet(), 'Turn on');
    await until(() => cardText(OUTLET).includes(want), 'the refusal');
  });

  it('a sensor that cannot be switched', async () => {
    lc.cloud.lora.catalog = lc.cloud.lora.catalog.map((m) => (m.catalogId === 'qb-outlet-1' ? { ...m, switchable: false } : m));
    await show();
    await clickIn(outlet(), 'Turn on');
    await until(() => cardText(OUTLET).includes('This sensor can’t be switched.'), 'the refusal');
  });

  it('no switch buttons without control_devices', async () => {
    await show({ perms: { ...ALL, relay: false } });
    expect(offered()).toEqual([]);
    expect(cardText(OUTLET)).toContain('Shore powerOff');
  });
});
