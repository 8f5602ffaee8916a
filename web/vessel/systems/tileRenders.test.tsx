// @vitest-environment jsdom
// What a reading draws on a dashboard of many sensors: its own tile, and no other, whether the
// reading leaves its level as it was or changes it (and with it the chip and the dashboard).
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

const report = (i: number, v: number) => act(() => reports.get(`vehicles/v1/sensorState/uni-${i}`)!({ v, at: NOW }));
const drawnSince = (before: Map<string, number>) => [...draws].filter(([title, n]) => n !== (before.get(title) ?? 0)).map(([title]) => title);
const level = (i: number) => host.querySelector<HTMLElement>(`[data-tile="b${i}"] .metric-card`)?.dataset.level;

describe('a reading on a dashboard of many sensors', () => {
  it.each([
    { name: 'the same level', first: 12.5, next: 12.6, want: 'ok' },
    { name: 'a new level (the chip and the status list with it)', first: 12.5, next: 12.0, want: 'warn' },
  ])('$name: draws its own tile and no other', async ({ first, next, want }) => {
    act(() => root.render(<SystemsOverview navigate={vi.fn()} setSection={vi.fn()} clock={createManualClock(NOW)} />));
    await vi.waitFor(() => expect(reports.size).toBe(SENSORS));
    for (let i = 0; i < SENSORS; i++) report(i, first);
    await vi.waitFor(() => expect(level(SENSORS - 1)).toBe('ok'));

    const before = new Map(draws);
    report(7, next);
    await vi.waitFor(() => expect(level(7)).toBe(want));
    expect(host.querySelector('[data-tile="b7"]')!.textContent).toContain(next.toFixed(2));
    expect(drawnSince(before)).toEqual(['Battery 7']);
  });
});
