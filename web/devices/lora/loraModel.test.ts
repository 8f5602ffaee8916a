import { describe, expect, it } from 'vitest';

import { isLoraNotYet, addRefusal, manageRefusal, relayRefusal } from './loraErrors';
import {
  effectiveRelayState,
  loraPermissions,
  modelDisplayName,
  modelNotes,
  modelShortName,
  nextRelayAction,
  parseLoraCatalog,
  parseLoraLive,
  parseLoraSensorList,
  parseRelayState,
  relayButtons,
  relayStatusLine,
} from './loraModel';
import type { DocksFailure } from '../../core/cloud/docksApi';

const NOW = 1_700_000_000_000;
const command = (over: Record<string, unknown> = {}) => ({
  id: 'cmd_1',
  want: 'on',
  state: 'pending',
  requestedAt: NOW - 1000,
  expiresAt: NOW + 60_000,
  ...over,
});

describe('the relay state', () => {
  it.each([
    { what: 'no id', drop: { id: '' } },
    { what: 'no want', drop: { want: undefined } },
    { what: 'a want other than on or off', drop: { want: 'toggle' } },
    { what: 'an unknown state', drop: { state: 'queued' } },
    { what: 'no requestedAt', drop: { requestedAt: undefined } },
    { what: 'no expiresAt', drop: { expiresAt: 'soon' } },
  ])('a command with $what is dropped', ({ drop }) => {
    expect(parseRelayState({ on: true, reportedAt: NOW, command: command(drop) })).toEqual({ on: true, reportedAt: NOW, command: null });
  });

  it('a whole command is kept, `sends` 0 when absent', () => {
    expect(parseRelayState({ on: null, command: command() })?.command).toMatchObject({ id: 'cmd_1', want: 'on', sends: 0, sentAt: null });
  });

  it.each([
    { state: 'pending', at: NOW, want: 'pending' },
    { state: 'sent', at: NOW + 59_999, want: 'sent' },
    { state: 'sent', at: NOW + 60_000, want: 'expired' },
    { state: 'pending', at: NOW + 90_000, want: 'expired' },
    { state: 'confirmed', at: NOW + 90_000, want: 'confirmed' },
    { state: 'failed', at: NOW, want: 'failed' },
  ])('a $state command at +$at is $want', ({ state, at, want }) => {
    expect(effectiveRelayState(parseRelayState({ command: command({ state }) }), at)).toBe(want);
  });

  it('without a command it is idle and says nothing', () => {
    const relay = parseRelayState({ on: true });
    expect(effectiveRelayState(relay, NOW)).toBe('idle');
    expect(relayStatusLine(relay, NOW)).toBe('');
  });

  it.each([
    { state: 'pending', want: 'off', line: 'Turning off. This is sent after the outlet’s next check-in.' },
    { state: 'sent', want: 'on', line: 'Sent to the outlet. Waiting for it to confirm it’s on.' },
    { state: 'sent', want: 'off', line: 'Sent to the outlet. Waiting for it to confirm it’s off.' },
    { state: 'confirmed', want: 'off', line: 'The outlet confirmed it’s off.' },
    { state: 'failed', want: 'on', line: 'The outlet didn’t switch on.' },
    { state: 'expired', want: 'on', line: 'The outlet didn’t confirm in time.' },
  ])('status of a $state command to turn $want', ({ state, want, line }) => {
    expect(relayStatusLine(parseRelayState({ command: command({ state, want }) }), NOW)).toBe(line);
  });

  it('a command still "sent" past its expiry shows that it did not confirm in time', () => {
    const relay = parseRelayState({ command: command({ state: 'sent', expiresAt: NOW - 1 }) });
    expect(relayStatusLine(relay, NOW)).toBe('The outlet didn’t confirm in time.');
  });

  it.each([
    { what: 'pending on', relay: { command: command({ state: 'pending', want: 'on' }) }, shown: null, next: 'off' },
    { what: 'sent off', relay: { on: false, command: command({ state: 'sent', want: 'off' }) }, shown: true, next: 'on' },
    { what: 'none, state on', relay: { on: true }, shown: true, next: 'off' },
    { what: 'none, state off', relay: { on: false }, shown: false, next: 'on' },
    { what: 'none, state unknown', relay: {}, shown: null, next: null },
    { what: 'an expired command, state on', relay: { command: command({ state: 'sent', want: 'off', expiresAt: NOW }) }, shown: true, next: 'off' },
    { what: 'a confirmed command, state off', relay: { command: command({ state: 'confirmed', want: 'off' }) }, shown: false, next: 'on' },
  ])('next action after $what', ({ relay, shown, next }) => {
    expect(nextRelayAction(parseRelayState(relay), shown, NOW)).toBe(next);
  });

  it.each([
    { next: 'on' as const, turnOn: true, turnOff: false },
    { next: 'off' as const, turnOn: false, turnOff: true },
    { next: null, turnOn: true, turnOff: true },
  ])('buttons when the next action is $next', ({ next, turnOn, turnOff }) => {
    expect(relayButtons(next)).toEqual({ turnOn, turnOff });
  });
});

describe('the sensor list answer', () => {
  it('keeps valid sensors, sorted by name else DevEUI regardless of case', () => {
    const sensors = parseLoraSensorList({
      devices: [
        { devEui: 'bbbbbbbbbbbbbbbb', name: 'zeta', joined: 'yes', signalWeak: 1 },
        { devEui: 'AAAAAAAAAAAAAAAA', name: '' },
        { devEui: 'CCCCCCCCCCCCCCCC', name: 'Bilge', joined: true, battery: 81.6, lastSeenAt: -5 },
        { devEui: 'not-a-eui', name: 'dropped' },
        'junk',
      ],
    });
    expect(sensors.map((s) => s.name || s.devEui)).toEqual(['AAAAAAAAAAAAAAAA', 'Bilge', 'zeta']);
    expect(sensors[2]).toMatchObject({ devEui: 'BBBBBBBBBBBBBBBB', joined: false, signalWeak: false, relay: null });
    expect(sensors[1]).toMatchObject({ joined: true, battery: 81.6, lastSeenAt: 0, rssi: null });
  });
});

describe('the catalogue', () => {
  const answer = {
    devices: [
      { catalogId: 'a', vendor: 'Dragino', model: 'LDS02', label: 'Door', lorawan: '1.0.4' },
      { catalogId: 't1', vendor: 'X', model: 'T', role: 'tracker' },
      { catalogId: 't2', vendor: 'X', model: 'T2', role: 'climate', roles: ['climate', 'tracker'] },
      { catalogId: 'b', label: 'Outlet', switchable: true },
      { catalogId: 'c' },
      { vendor: 'no id' },
    ],
  };

  it('leaves out trackers and models without an id', () => {
    expect(parseLoraCatalog(answer).map((m) => m.catalogId)).toEqual(['a', 'b', 'c']);
  });

  it('names models in full and short', () => {
    const [a, b, c] = parseLoraCatalog(answer);
    expect([a, b, c].map(modelDisplayName)).toEqual(['Dragino LDS02 — Door', 'Outlet', 'c']);
    expect([a, b, c].map(modelShortName)).toEqual(['Dragino LDS02', 'Outlet', 'c']);
    expect(b.switchable).toBe(true);
  });

  it('notes for LoRaWAN 1.0.4, Dragino and flood sensors', () => {
    const [a] = parseLoraCatalog(answer);
    expect(modelNotes(a, '')).toEqual([
      'If this sensor is reset, remove it here and add it again.',
      'To change this sensor’s settings, unlock it with the AT PIN printed on its label.',
    ]);
    expect(modelNotes(null, 'flood')).toEqual([
      'A flood alarm needs water detected for about a minute, so hose spray or a splash won’t set it off.',
    ]);
  });
});

describe('the live reading', () => {
  it('channels a1–a4 with numbers only, the outlet’s switch and the lost-power event', () => {
    expect(parseLoraLive({ a1: 1.234, a2: 'x', a3: true, a4: 0, a5: 9, 'switch:0': { output: true }, event: 'shore_power.lost' })).toEqual({
      channels: [
        { n: 1, amps: 1.234 },
        { n: 4, amps: 0 },
      ],
      switchOn: true,
      shorePowerLost: true,
    });
    expect(parseLoraLive(null)).toEqual({ channels: [], switchOn: null, shorePowerLost: false });
  });
});

describe('loraPermissions', () => {
  it.each([
    { role: 'monitor', want: { add: false, rename: false, remove: false, relay: false } },
    { role: 'control', want: { add: false, rename: false, remove: false, relay: true } },
    { role: 'admin', want: { add: false, rename: true, remove: true, relay: true } },
    { role: 'coowner', want: { add: true, rename: true, remove: true, relay: true } },
  ])('$role', ({ role, want }) => {
    expect(loraPermissions({ role }, 'v_boat00001')).toEqual(want);
    expect(loraPermissions(role, 'v_boat00001')).toEqual(want);
  });

  it('the owner may do everything whatever the role says', () => {
    expect(loraPermissions({ role: 'monitor', isOwner: true }, 'v_boat00001')).toEqual({ add: true, rename: true, remove: true, relay: true });
  });

  it('nothing on the demo vessel, even for its owner', () => {
    expect(loraPermissions({ role: 'coowner', isOwner: true }, 'demo-vehicle')).toEqual({ add: false, rename: false, remove: false, relay: false });
  });
});

const failure = (status: number, error: string, extra: Record<string, unknown> = {}): DocksFailure => ({ ok: false, status, error, ...extra });

describe('the refusals', () => {
  it.each([
    { f: failure(404, 'unknown route'), yes: true },
    { f: failure(400, 'Unknown API route: /lora/add'), yes: true },
    { f: failure(400, 'missing or invalid vid'), yes: true },
    { f: failure(400, 'missing or invalid marinaId'), yes: true },
    { f: failure(404, 'route unknown'), yes: false },
    { f: failure(500, 'unknown route'), yes: false },
    { f: failure(404, 'no_such_device'), yes: false },
  ])('not-yet: $f.status $f.error → $yes', ({ f, yes }) => expect(isLoraNotYet(f)).toBe(yes));

  it.each([
    { form: 'scan', f: failure(409, 'already_added'), want: { kind: 'already_added' } },
    { form: 'scan', f: failure(404, 'not_ours'), want: { kind: 'not_ours' } },
    { form: 'keys', f: failure(409, 'scan_to_add'), want: { kind: 'scan_to_add' } },
    { form: 'scan', f: failure(429, 'rate_limited', { retryAfterSec: 61 }), want: { text: 'Too many tries. Try again in 2 minutes.' } },
    { form: 'scan', f: failure(429, 'rate_limited', { retryAfterSec: 60 }), want: { text: 'Too many tries. Try again in 1 minutes.' } },
    { form: 'scan', f: failure(429, 'rate_limited'), want: { text: 'Could not add the sensor.' } },
    { form: 'scan', f: failure(400, 'unknown_catalog_id'), want: { text: 'Could not add the sensor.' } },
    { form: 'scan', f: failure(400, 'catalog_mismatch'), want: { text: 'Could not add the sensor.' } },
    { form: 'keys', f: failure(400, 'appKey_and_claimToken'), want: { text: 'Could not add the sensor.' } },
    { form: 'keys', f: failure(400, 'unknown_catalog_id'), want: { text: 'That model isn’t available any more. Choose another.' } },
    { form: 'keys', f: failure(400, 'weak_app_key'), want: { text: expect.stringMatching(/^This AppKey is a factory default/) } },
    { form: 'keys', f: failure(400, 'tracker_not_for_boats'), want: { text: 'That model is a tracker, which can’t be added to a vessel.' } },
    { form: 'keys', f: failure(400, 'devEui must be 16 hex digits'), want: { text: 'The DevEUI must be 16 characters, 0–9 and A–F.' } },
    { form: 'keys', f: failure(400, 'appKey: bad length'), want: { text: 'The AppKey must be 32 characters, 0–9 and A–F.' } },
    { form: 'scan', f: failure(400, 'name too long'), want: { text: 'Keep the name to 60 characters or fewer.' } },
    { form: 'keys', f: failure(400, 'nameless'), want: { text: 'Could not add the sensor.' } },
    { form: 'keys', f: failure(409, 'eui_registered'), want: { text: 'A sensor with that DevEUI is already registered.' } },
    { form: 'scan', f: failure(403, 'The demo vessel is read-only'), want: { text: 'The demo vessel is read-only.' } },
    { form: 'scan', f: failure(403, 'forbidden: role'), want: { text: 'Adding a sensor needs the vessel’s owner or a co-owner.' } },
    { form: 'scan', f: failure(503, 'down'), want: { text: 'Adding sensors isn’t available right now. Try again later.' } },
    { form: 'scan', f: failure(0, 'Could not reach the server.'), want: { text: 'Could not reach Quaybright. Check the connection and try again.' } },
    { form: 'keys', f: failure(0, 'Sign in first.'), want: { text: 'Sign in first.' } },
    { form: 'scan', f: failure(404, 'unknown route'), want: { text: 'Available with the next server update.' } },
    { form: 'scan', f: failure(500, 'Failed (500)'), want: { text: 'Could not add the sensor.' } },
  ])('add on the $form form: $f.status $f.error', ({ form, f, want }) => {
    expect(addRefusal(f, form as 'scan' | 'keys')).toMatchObject(want);
  });

  it.each([
    { f: failure(404, 'no_such_device'), rename: 'That sensor isn’t on this vessel any more.', reload: true },
    { f: failure(400, 'missing or invalid vid'), rename: 'Available with the next server update.', reload: false },
    { f: failure(400, 'name must be 1 to 60 characters'), rename: 'Keep the name to 60 characters or fewer.', reload: false },
    { f: failure(403, 'demo vessel'), rename: 'The demo vessel is read-only.', reload: false },
    { f: failure(403, 'forbidden'), rename: 'Renaming or removing a sensor needs the vessel’s owner, a co-owner or a Limited Admin.', reload: false },
    { f: failure(500, 'Failed (500)'), rename: 'Could not rename the sensor.', reload: false },
  ])('rename: $f.status $f.error', ({ f, rename, reload }) => expect(manageRefusal(f, 'rename')).toEqual({ text: rename, reload }));

  it('remove says remove', () => expect(manageRefusal(failure(502, 'x'), 'remove').text).toBe('Could not remove the sensor.'));

  it.each([
    { f: failure(400, 'not_switchable'), text: 'This sensor can’t be switched.', reload: false },
    { f: failure(404, 'no_such_device'), text: 'That sensor isn’t on this vessel any more.', reload: true },
    { f: failure(403, 'forbidden: control'), text: 'Your role on this vessel is view-only.', reload: false },
    { f: failure(403, 'the demo vessel is read-only'), text: 'The demo vessel is read-only.', reload: false },
    { f: failure(0, 'Network error'), text: 'Could not switch the outlet.', reload: false },
  ])('relay: $f.status $f.error', ({ f, text, reload }) => expect(relayRefusal(f)).toEqual({ text, reload }));
});
