// @vitest-environment jsdom
// The valve card mounted as the Water screen mounts it, beside the valve watches the frame
// runs, inside a fake desktop shell: the flood event arrives through the shell's event
// delivery, commands reach a scripted hub and a recording gateway.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { recordingAudio } from '../../../core/alarm/testing/recordingAudio';
import { reportFlood, resetQuietMode, startFloodWatch } from '../../../core/alarm/index';
import { startFloodSources } from '../../shelly/floodSources';
import { storeShellyStatus } from '../../shelly/shellyStatusStore';
import type { NotificationRequest } from '../../../core/alarm/index';
import { FakeShellIpc } from '../../../shell/testing/fakeShellIpc';
import { GATEWAY_ID, GATEWAY_IP, HUB_RECORD, VALVE, VALVE_RECORD, gatewayAnswer, valveTestPage, type ValveTestPage } from '../../testing/valveTestKit';
import { WaterSection } from './WaterSection';
import { FloodAlarmLayer } from './FloodAlarmLayer';
import { ValveCard } from './ValveCard';
import { ValveWatches, useValveFloodWatch } from '../valveStation';
import { readEventLog } from '../eventLog';
import { cleanup, mountRoot } from '../../../core/base/testing/dom';

const SECRET = 'wh-card-secret';
const FLOOD_SENSOR = { id: 'sh_flood_1', name: 'Bilge', type: 'shelly_sensor' as const, role: 'Flood Sensor', shellyDeviceId: 'shellyflood-a1', batteryPowered: true };

let page: ValveTestPage;
let root: Root;
let container: HTMLElement;
let ipc: FakeShellIpc;
let audio: ReturnType<typeof recordingAudio>;
let notes: NotificationRequest[];
let stopFlood: (() => void) | null = null;

/** The page's flood watch, as the root frame starts it for a signed-in member. */
function startFlood() {
  stopFlood?.();
  stopFlood = startFloodWatch({ clock: page.clock, alarm: { audio: audio.factory, notify: async (n) => void notes.push(n), clock: page.clock } });
}

function setup(opts: { devices?: typeof page.devices; role?: string } = {}) {
  page = valveTestPage({ devices: opts.devices });
  const s = page.storage;
  s.setItem('lt_gateway_ip', GATEWAY_IP);
  s.setItem('lt_gateway_id', GATEWAY_ID);
  s.setItem('lt_is_local_polling', 'true');
  s.setItem('lt_my_role', opts.role ?? 'control');
  s.setItem('lt_devices', JSON.stringify(page.devices));
  s.setItem('sh_webhook_secret', SECRET);
  s.setItem('sh_webhook_secret_vid', 'v_boat00001');
  s.setItem('lt_alarm_sound', 'siren');
  audio = recordingAudio();
  notes = [];
  page.env({ alarmDeps: () => ({ audio: audio.factory, notify: async (n) => void notes.push(n), clock: page.clock }) });
  page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering: '1', rf: '1', signal: '70', battery: '88', cap_l: '40', dur_s: '900', remain_s: '600' }] });
  startFlood();
}

beforeEach(() => {
  ipc = new FakeShellIpc();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  ({ host: container, root } = mountRoot());
  resetQuietMode();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  stopFlood?.();
  stopFlood = null;
  cleanup();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  page.done();
  vi.restoreAllMocks();
});

// The card in a hidden section, the frame's valve watches and its flood layer beside it.
async function mount() {
  await act(async () =>
    root.render(
      <>
        <ValveWatches />
        <div hidden>
          <ValveCard device={VALVE_RECORD} />
        </div>
        <FloodAlarmLayer />
      </>,
    ),
  );
  await act(() => page.settle());
}

const text = (id: string) => container.querySelector(`[data-testid="${id}"]`)?.textContent ?? null;
const button = (label: string | RegExp) => {
  const b = [...container.querySelectorAll('button')].find((x) => (typeof label === 'string' ? x.textContent === label : label.test(x.textContent ?? '')));
  if (!b) throw new Error(`no button ${label}`);
  return b as HTMLButtonElement;
};
const click = async (b: HTMLElement) => {
  await act(async () => b.click());
  await act(() => page.settle());
};
const logText = () => text('event-log') ?? '';

describe('the valve card', () => {
  it('shows the hub’s reading of the valve', async () => {
    setup();
    await mount();
    expect(text('valve-status')).toBe('OPEN (WATERING)');
    expect(text('rf')).toBe('LINK OK (70%)');
    expect(text('battery')).toBe('🔋 88%');
    expect(text('connection')).toBe('CLOUD & LOCAL CONNECTED');
    expect(container.textContent).toContain('Data refreshed every 5s (local)');
    expect(container.textContent).toContain('v1.0.119');
  });

  it('with the hub gone and the cloud feed down the header says so at once, and both come back', async () => {
    setup();
    const reading = page.hub.stateAnswer;
    let hubUp = true;
    page.hub.stateAnswer = (since) => {
      if (!hubUp) throw new Error('the hub is not reachable on this network (/api/hub/linktap/state)');
      return reading(since);
    };
    await mount();
    expect(text('connection')).toBe('CLOUD & LOCAL CONNECTED');
    hubUp = false;
    await act(async () => page.setCloudUp(false));
    await act(() => page.advance(600));
    expect(text('connection')).toBe('DISCONNECTED');
    expect(text('rf')).toBeNull();
    hubUp = true;
    await act(async () => page.setCloudUp(true));
    await act(() => page.advance(600));
    expect(text('connection')).toBe('CLOUD & LOCAL CONNECTED');
    expect(text('rf')).toBe('LINK OK (70%)');
  });

  it('a monitor-role member sees the monitor-only note, and every command logs the warning instead of sending', async () => {
    setup({ role: 'monitor' });
    page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering: '0', rf: '1' }] });
    await mount();
    expect(container.textContent).toContain('🔒 Monitor-only access — you can view status but not operate this device.');
    for (const label of ['▶ START NORMAL RUN', '🌊 START WASH DOWN', '💧 START TANK FILL', '🛑 Stop Water (Close Valve)']) await click(button(label));
    expect(page.hub.commands).toEqual([]);
    expect(page.gateway.posts).toEqual([]);
    expect(logText().split('🔒 Monitor-only access — controls are disabled for your account.').length - 1).toBe(4);
  });

  it.each([
    { what: 'a 10 gal tank fill', act: '💧 START TANK FILL', prep: (s: ValveTestPage['storage']) => (s.setItem(`lt_input_vol_${VALVE}`, '10'), s.setItem(`lt_del_secs_${VALVE}`, '0')), want: { durationSecs: 900, volumeCapL: 38, mode: 'normal' } },
    {
      what: 'a wash-down with resume',
      act: '🌊 START WASH DOWN',
      prep: (s: ValveTestPage['storage']) => s.setItem(`lt_wd_resume_${VALVE}`, 'true'),
      want: { durationSecs: 1800, mode: 'washdown', resumeNormal: true },
    },
  ])('$what sends its command through the hub', async ({ act: label, prep, want }) => {
    setup();
    prep(page.storage);
    page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering: '0', rf: '1' }] });
    await mount();
    await click(button(label));
    expect(page.hub.commands.map((c) => c.command)).toEqual([{ devId: VALVE, action: 'open', ...want }]);
    expect(page.gateway.posts).toEqual([]);
  });

  it('with a start on its way Stop stays enabled, and the stop wins over the start', async () => {
    setup();
    let watering = '0';
    page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering, rf: '1' }] });
    let answerOpen: () => void = () => {};
    page.hub.commandAnswer = (c) => {
      watering = c.action === 'open' ? '1' : '0';
      return c.action === 'open' ? new Promise<null>((resolve) => (answerOpen = () => resolve(null))) : null;
    };
    await mount();
    await click(button('▶ START NORMAL RUN'));
    expect(button('⏳ STARTING...').disabled).toBe(true);
    const stop = button('🛑 Stop Water (Close Valve)');
    expect(stop.disabled).toBe(false);
    await click(stop);
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['open', 'close']);
    // The open is answered late (the hub ran it last): the stop goes again, and nothing shows it open.
    watering = '1';
    await act(async () => answerOpen());
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['open', 'close', 'close']);
    await act(() => page.advance(2000));
    expect(text('valve-status')).toBe('CLOSED (SECURE)');
  });

  it('a delayed tank fill is cancelled by the stop and never opens the valve', async () => {
    setup();
    page.storage.setItem(`lt_del_secs_${VALVE}`, '20');
    page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering: '0', rf: '1' }] });
    await mount();
    await click(button('💧 START TANK FILL'));
    expect(logText()).toContain('Delayed start activated. Tank fill will start in 0m 20s.');
    await click(button('🛑 Stop Water (Close Valve)'));
    await act(() => page.advance(30_000, 1000));
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['close']);
  });
});

describe('a flood with a mounted card', () => {
  it('through the hub: the siren, the overlay saying the valve was told to stop, and no gateway call', async () => {
    setup();
    await mount();
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: 'v_boat00001' }));
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command)).toEqual([{ devId: VALVE, action: 'close' }]);
    expect(page.gateway.posts).toEqual([]);
    expect(text('flood-text')).toBe(
      'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.',
    );
    expect(audio.played().map((o) => o.type)).toEqual(['square', 'square']);
    expect(notes[0]).toMatchObject({ title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.' });
    expect(logText()).toContain('🌊 Valve turned off because the flood sensor detected water.');
    expect(logText()).not.toContain('limit reached');
    // Drawn outside the hidden section, so it shows whatever view is open.
    const overlay = container.querySelector('[data-testid="flood-overlay"]')!;
    const banner = container.querySelector('[data-testid="alarm-active-banner"]')!;
    expect(overlay.closest('[hidden]')).toBeNull();
    expect(banner.closest('[hidden]')).toBeNull();
    expect(banner.textContent).toBe('🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    // One click: the flood, the banner and the repeats all end.
    await click(button('Acknowledge & Silence Alarm'));
    expect([text('flood-overlay'), text('alarm-active-banner'), text('alarm-mute-layer')]).toEqual([null, null, null]);
    const played = audio.played().length;
    await act(() => page.advance(60_000, 5000));
    expect(audio.played()).toHaveLength(played);
    // Silent: the flood's context rests until the next flood, any other is closed.
    expect(audio.contexts.every((c) => c.suspended || c.closed)).toBe(true);
  });

  // On the card too: its sentence changes as the stop goes on, so the button can move away
  // from under a click on its way.
  it.each([
    { where: 'outside the card', target: '[data-testid="alarm-mute-layer"]' },
    { where: 'on the card’s sentence', target: '[data-testid="flood-text"]' },
    { where: 'on the card’s title', target: '[data-testid="flood-overlay"] h3' },
  ])('a click $where acknowledges, as the banner says: the overlay, the banner and the repeats end', async ({ target }) => {
    setup();
    await mount();
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    await click(container.querySelector<HTMLElement>(target)!);
    expect([text('flood-overlay'), text('alarm-active-banner'), text('alarm-mute-layer')]).toEqual([null, null, null]);
    const played = audio.played().length;
    await act(() => page.advance(60_000, 5000));
    expect(audio.played()).toHaveLength(played);
  });

  it('repeated reports of an active flood close the valve once; a flood after the acknowledgement closes it again', async () => {
    setup();
    await mount();
    for (let i = 0; i < 20; i++) await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['close']);
    expect(notes).toHaveLength(1);
    expect(logText().split('🌊 Valve turned off because the flood sensor detected water.').length - 1).toBe(1);
    await click(button('Acknowledge & Silence Alarm'));
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command.action)).toEqual(['close', 'close']);
    expect(notes).toHaveLength(2);
  });

  it('without a hub: command 7 to the gateway', async () => {
    setup({ devices: [VALVE_RECORD] });
    page.hub.stateAnswer = () => ({ rev: '1', valves: [{ devId: VALVE, watering: '1', rf: '1' }] });
    await mount();
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.gateway.posts).toEqual([{ url: `http://${GATEWAY_IP}/api.shtml`, body: { cmd: 7, gw_id: GATEWAY_ID, dev_id: VALVE } }]);
    expect(text('flood-text')).toContain('has been instructed to instantly stop water flow');
  });

  it('a stop the gateway refused is told as a failure, with what to do, and held', async () => {
    setup({ devices: [VALVE_RECORD] });
    page.gateway.answer = () => gatewayAnswer(200, '{"cmd":7,"gw_id":"GW-0001","ret":5}');
    await mount();
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.gateway.posts).toHaveLength(1);
    // Not delivered: the stop is held and tried again, and the card says why it failed.
    expect(text('flood-text')).not.toContain('has been instructed');
    expect(text('flood-text')).toContain('until it is delivered, water may still be flowing. Close the water supply by hand if you can.');
    expect(text('card-error')).toMatch(/^API Stop command failed: The gateway refused the stop command \(ret 5\)\./);
    expect(text('held-stop')).toMatch(/^⏳ Waiting for the hub, the cloud or the gateway to answer… next try in 0:0\d/);
    expect(logText()).not.toContain('Local API Stop command received by Gateway.');
  });

  it('a demo valve closes for a flood without sending anything', async () => {
    const demoValve = { id: 'demo-valve', name: 'Fresh-water valve', type: 'linktap_valve' as const, role: 'Valve' };
    // The only valve on the list is the demo one, so the only watch running is its own.
    setup({ devices: [HUB_RECORD, demoValve] });
    await act(async () =>
      root.render(
        <>
          <ValveWatches />
          <ValveCard device={demoValve} />
          <FloodAlarmLayer />
        </>,
      ),
    );
    await act(() => page.settle());
    expect(text('valve-status')).toBe('CLOSED (SECURE)');
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(text('flood-overlay')).not.toBeNull();
    expect(page.hub.commands).toEqual([]);
    expect(page.gateway.posts).toEqual([]);
  });

  it('without the secret nothing happens', async () => {
    setup();
    await mount();
    await act(async () => ipc.emit('flood-alarm', { k: 'guess', vid: '' }));
    await act(() => page.settle());
    expect(text('flood-overlay')).toBeNull();
    expect(page.hub.commands).toEqual([]);
  });
});

describe('the Water screen', () => {
  it('lists one card per valve, or says there are none', async () => {
    setup({ devices: [HUB_RECORD] });
    await act(async () =>
      root.render(
        <>
          <ValveWatches />
          <WaterSection />
        </>,
      ),
    );
    expect(container.textContent).toContain('Fresh Water Systems');
    expect(container.textContent).toContain('No Fresh Water LinkTap devices configured.');
    page.storage.setItem('lt_devices', JSON.stringify([HUB_RECORD, VALVE_RECORD, { ...VALVE_RECORD, id: 'mgt_lt_2', linktapDeviceId: 'LT-2', name: 'Deck wash' }]));
    await act(async () => window.dispatchEvent(new Event('settings_updated')));
    await act(() => page.settle());
    expect(container.querySelectorAll('section[data-valve]')).toHaveLength(2);
  });
});

// The frame's background work on its own: the watch hook, the frame's flood layer, and at
// most a card that comes and goes, as the Water section does when another view opens.
function Frame({ signedIn, card }: { signedIn: boolean; card?: boolean }) {
  const watch = useValveFloodWatch({ signedIn });
  if (!signedIn) stopFlood?.();
  return (
    <>
      {watch}
      {card && <WaterSection />}
      <FloodAlarmLayer />
    </>
  );
}

describe('the flood watch with no valve card drawn', () => {
  const DECK = { ...VALVE_RECORD, id: 'mgt_lt_2', linktapDeviceId: 'LT-2', name: 'Deck wash' };
  const bothWatering = () => ({
    rev: '1',
    valves: [VALVE, 'LT-2'].map((devId) => ({ devId, watering: '1', rf: '1', signal: '70', battery: '88', cap_l: '40', dur_s: '900', remain_s: '600' })),
  });

  it('after the cards are gone, a flood stops every valve once, sounds the siren and shows the overlay', async () => {
    setup({ devices: [HUB_RECORD, VALVE_RECORD, DECK] });
    page.hub.stateAnswer = bothWatering;
    await act(async () => root.render(<Frame signedIn card />));
    await act(() => page.settle());
    expect(container.querySelectorAll('section[data-valve]')).toHaveLength(2);
    // Another view opens: the Water section and its cards go.
    await act(async () => root.render(<Frame signedIn />));
    await act(() => page.settle());
    expect(container.querySelector('section[data-valve]')).toBeNull();

    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: 'v_boat00001' }));
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command).sort((a, b) => a.devId.localeCompare(b.devId))).toEqual([
      { devId: 'LT-2', action: 'close' },
      { devId: VALVE, action: 'close' },
    ]);
    expect(page.gateway.posts).toEqual([]);
    expect(text('flood-overlay')).not.toBeNull();
    expect(text('flood-text')).toContain('has been instructed to instantly stop water flow');
    expect(audio.played().length).toBeGreaterThan(0);
    expect(notes[0]).toMatchObject({ title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.' });
    expect(readEventLog(VALVE_RECORD.id).map((e) => e.message)).toContain('🌊 Valve turned off because the flood sensor detected water.');

    // The card drawn again shows what the watch logged, and its start is refused while the
    // flood stands.
    page.hub.stateAnswer = () => ({ rev: '2', valves: [VALVE, 'LT-2'].map((devId) => ({ devId, watering: '0', rf: '1' })) });
    await act(async () => root.render(<Frame signedIn card />));
    await act(() => page.advance(6000, 1000));
    expect(logText()).toContain('🌊 Valve turned off because the flood sensor detected water.');
    const start = [...container.querySelectorAll<HTMLButtonElement>('section[data-valve] button')].find((b) => b.textContent === '▶ START NORMAL RUN')!;
    expect(start.disabled).toBe(false);
    await click(start);
    expect(page.hub.commands.filter((c) => c.command.action === 'open')).toEqual([]);
    await click(button('Acknowledge & Silence Alarm'));
    expect(text('flood-overlay')).toBeNull();
  });

  it('with the cards drawn as well there is still one watch per valve: each valve is stopped once', async () => {
    setup({ devices: [HUB_RECORD, VALVE_RECORD, DECK] });
    page.hub.stateAnswer = bothWatering;
    await act(async () => root.render(<Frame signedIn card />));
    await act(() => page.settle());
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.hub.commands.map((c) => c.command.devId).sort()).toEqual(['LT-2', VALVE]);
  });

  it.each([
    { what: 'its web hook (the native flood event)', raise: () => ipc.emit('flood-alarm', { k: SECRET, vid: 'v_boat00001' }) },
    { what: 'a reading of it that says flood', raise: () => storeShellyStatus('shellyflood-a1', { 'flood:0': { id: 0, alarm: true } }, Date.now()) },
  ])('a vessel whose only device is a flood sensor: $what raises the alarm, and one click anywhere acknowledges', async ({ raise }) => {
    setup({ devices: [FLOOD_SENSOR] });
    const stopSources = startFloodSources({ report: reportFlood, endSource: () => {} });
    await act(async () => root.render(<Frame signedIn />));
    await act(async () => raise());
    await act(() => page.settle());
    expect(text('flood-text')).toBe('A high water level was detected by the local flood sensor.');
    expect(text('alarm-active-banner')).toBe('🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨');
    expect(audio.played().map((o) => o.type)).toContain('square');
    expect(notes).toEqual([{ title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.', silent: false }]);
    // The sensor keeps reporting: still one alarm.
    await act(async () => raise());
    expect(notes).toHaveLength(1);
    await click(container.querySelector<HTMLElement>('[data-testid="alarm-mute-layer"]')!);
    expect([text('flood-overlay'), text('alarm-active-banner')]).toEqual([null, null]);
    stopSources();
  });

  it('signed out, nothing watches: a flood stops nothing and shows nothing', async () => {
    setup();
    await act(async () => root.render(<Frame signedIn={false} />));
    await act(() => page.settle());
    await act(async () => ipc.emit('flood-alarm', { k: SECRET, vid: '' }));
    await act(() => page.settle());
    expect(page.hub.commands).toEqual([]);
    expect(page.gateway.posts).toEqual([]);
    expect(text('flood-overlay')).toBeNull();
    expect(audio.played()).toEqual([]);
  });
});
