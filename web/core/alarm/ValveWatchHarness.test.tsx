// @vitest-environment jsdom
// The watcher as a valve card mounts it, inside a fake desktop shell: the native flood
// event arrives through the shell's event delivery.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShellIpc } from '../../shell/testing/fakeShellIpc';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { applyQuietMode, resetQuietMode } from './quietMode';
import { recordingAudio } from './testing/recordingAudio';
import { ValveWatchHarness, newHarnessRecord } from './testing/ValveWatchHarness';
import { cleanup, mountRoot, remount } from '../base/testing/dom';

let root: Root;
let container: HTMLElement;
let ipc: FakeShellIpc;

beforeEach(() => {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('sh_webhook_secret', 'k-right');
  storage.setItem('sh_webhook_secret_vid', 'v_boat');
  storage.setItem('lt_alarm_sound', 'siren');
  ipc = new FakeShellIpc();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
  ({ host: container, root } = mountRoot());
  resetQuietMode();
});
afterEach(() => {
  cleanup();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  setWebStorage(null);
  resetQuietMode();
});

async function mount() {
  const record = newHarnessRecord();
  const audio = recordingAudio();
  await act(async () => root.render(<ValveWatchHarness record={record} audio={audio.factory} />));
  return { record, audio };
}

describe('the flood watcher in a mounted card', () => {
  it('a flood with the secret shows the flood, sounds, notifies, latches and stops the valve', async () => {
    const { record, audio } = await mount();
    expect(ipc.listenerCount('flood-alarm')).toBe(1);
    await act(async () => ipc.emit('flood-alarm', { k: 'k-right', vid: 'v_boat' }));
    expect(container.textContent).toBe('FLOODED');
    expect(record.stops).toEqual(['flood']);
    expect(record.logs).toEqual([['danger', 'CRITICAL: Flood Sensor Triggered! Instantly closing the valve.']]);
    expect(record.notes).toEqual([{ title: 'CRITICAL', body: 'Flood Sensor Triggered! Instantly closing the valve.', silent: false }]);
    expect(record.activeSound).toBe('siren');
    expect(audio.played().map((o) => o.type)).toEqual(['square', 'square']);
  });

  it('"non_emergency" does not silence it; "all" does, keeping the log and a silent notification', async () => {
    applyQuietMode('non_emergency');
    const first = await mount();
    await act(async () => ipc.emit('flood-alarm', { k: 'k-right', vid: '' }));
    expect(first.audio.played()).toHaveLength(2);

    root = remount();
    applyQuietMode('all');
    const second = await mount();
    await act(async () => ipc.emit('flood-alarm', { k: 'k-right', vid: '' }));
    expect(second.audio.played()).toHaveLength(0);
    expect(second.record.logs).toHaveLength(1);
    expect(second.record.notes[0].silent).toBe(true);
    expect(second.record.stops).toEqual(['flood']);
  });

  it('without the secret nothing happens, and unmounting ends the subscription', async () => {
    const { record, audio } = await mount();
    await act(async () => ipc.emit('flood-alarm', { k: '', vid: 'v_boat' }));
    expect(container.textContent).toBe('dry');
    expect([record.stops, record.logs, audio.contexts]).toEqual([[], [], []]);
    root = remount();
    await act(async () => {});
    expect(ipc.listenerCount('flood-alarm')).toBe(0);
  });
});
