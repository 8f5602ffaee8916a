// @vitest-environment jsdom
// What a reading draws on a dashboard of many sensors: its own tile, and no other, whether the
// reading leaves its level as it was or changes it (and with it the chip and the dashboard);
// and what the dashboard's clock tick draws: the tiles whose shown age changed, and no other.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createManualClock } from '../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { setDevicesEnvironment } from '../../devices';
import { cleanup, mountRoot } from '../../core/base/testing/dom';
import { SystemsOverview } from './SystemsOverview';

// Each tile's card, counted by its title as it is drawn.
const draws = new Map<string, number>();
vi.mock('./MetricCard', async (original) => {
  const real = await original<typeof import('./MetricCard')>();
  return {
    ...real,
    MetricCard: (props: Parameters<typeof real.MetricCard>[0]) => {
      draws.set(props.title, (draws.get(props.title) ?? 0) + 1);
      return real.MetricCard(props);
    },
  };
});

const NOW = Date.UTC(2026, 5, 1, 12, 0, 0);
const SENSORS = 40;
let root: Root;
let host: HTMLElement;
let restore: () => void;
// The cloud reports the page listens to, by document path.
const reports = new Map<string, (doc: Record<string, unknown> | null) => void>();

beforeEach(() => {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem(
    'lt_devices',
    JSON.stringify(Array.from({ length: SENSORS }, (_, i) => ({ id: `b${i}`, type: 'shelly_sensor', role: 'Low Power Sensor', name: `Battery ${i}`, shellyDeviceId: `uni-${i}` }))),
  );
  restore = setDevicesEnvironment({
    shellyReader: {
      canDialLan: () => false,
      subscribeReport: (path, onDoc) => {
        reports.set(path, onDoc);
        return () => reports.delete(path);
      },
    },
  });
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
  reports.clear();
  draws.clear();
});

const report = (i: number, v: number, at = NOW) => act(() => reports.get(`vehicles/v1/sensorState/uni-${i}`)!({ v, at }));
const drawnSince = (before: Map<string, number>) => [...draws].filter(([title, n]) => n !== (before.get(title) ?? 0)).map(([title]) => title);
const level = (i: number) => host.querySelector<HTMLElement>(`[data-tile="b${i}"] .metric-card`)?.dataset.level;

describe('a reading on a dashboard of many sensors', () => {
  it.each([
    { name: 'the same level', first: 12.5, next: 12.6, want: 'ok' },
    { name: 'a new level (the chip and the status list with it)', first: 12.5, next: 12.0, want: 'warn' },
  ])('$name: draws its own tile and no other', async ({ first, next, want }) => {
    const clock = createManualClock(NOW);
    act(() => root.render(<SystemsOverview navigate={vi.fn()} setSection={vi.fn()} clock={clock} />));
    await vi.waitFor(() => expect(reports.size).toBe(SENSORS));
    for (let i = 0; i < SENSORS; i++) report(i, first);
    await vi.waitFor(() => expect(level(SENSORS - 1)).toBe('ok'));

    // Time moves between the dashboard's ticks: the dashboard drawn again passes it to no tile.
    act(() => clock.advance(1_000));
    const before = new Map(draws);
    report(7, next);
    await vi.waitFor(() => expect(level(7)).toBe(want));
    expect(host.querySelector('[data-tile="b7"]')!.textContent).toContain(next.toFixed(2));
    expect(drawnSince(before)).toEqual(['Battery 7']);
  });
});

describe('the dashboard clock tick', () => {
  it('draws the tiles whose age moved on and no other, each showing what a fresh dashboard shows', async () => {
    const clock = createManualClock(NOW);
    act(() => root.render(<SystemsOverview navigate={vi.fn()} setSection={vi.fn()} clock={clock} />));
    await vi.waitFor(() => expect(reports.size).toBe(SENSORS));
    // Sensor i last reported i × 10 s ago: a 30 s tick moves some ages to the next minute.
    for (let i = 0; i < SENSORS; i++) report(i, 12.5, NOW - i * 10_000);
    await vi.waitFor(() => expect(level(SENSORS - 1)).toBe('ok'));
    const textOf = (i: number) => host.querySelector(`[data-tile="b${i}"]`)!.textContent;
    const shown = () => Array.from({ length: SENSORS }, (_, i) => textOf(i));

    const first = shown();
    const before = new Map(draws);
    act(() => clock.advance(30_000));
    const after = shown();
    const changed = after.flatMap((t, i) => (t === first[i] ? [] : [`Battery ${i}`]));
    expect(changed.length).toBeGreaterThan(0);
    expect(changed.length).toBeLessThan(SENSORS);
    expect(drawnSince(before).sort()).toEqual(changed.sort());
    expect(textOf(5)).toContain('1 min');

    // A dashboard drawn afresh at the tick's time shows the same tiles.
    act(() => root.unmount());
    ({ host, root } = mountRoot());
    act(() => root.render(<SystemsOverview navigate={vi.fn()} setSection={vi.fn()} clock={createManualClock(NOW + 30_000)} />));
    await vi.waitFor(() => expect(reports.size).toBe(SENSORS));
    for (let i = 0; i < SENSORS; i++) report(i, 12.5, NOW - i * 10_000);
    await vi.waitFor(() => expect(shown()).toEqual(after));
  });
});
