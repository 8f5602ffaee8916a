// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { HubCard, NoRouterCard } from './ConnectivityCards';
import { MetricCard } from './MetricCard';
import { DeviceLevelsCard, RecentActivityCard } from './RailCards';
import { TrendChart } from './TrendChart';
import { hubCardView, NO_EVENTS_TEXT, NO_ROUTER } from './tiles';
import { cleanup, mountRoot, text } from '../../core/base/testing/dom';

let root: Root;
let host: HTMLElement;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

const draw = (el: React.ReactElement) => act(() => root.render(el));
const clock = (ms: number) => `@${ms}`;

describe('MetricCard', () => {
  it.each(['click', 'Enter', ' '])('opens on %j', (how) => {
    const onClick = vi.fn();
    draw(<MetricCard icon="🚨" title="Bilge" primary="Dry" level="ok" onClick={onClick} />);
    const card = host.querySelector<HTMLElement>('[role="button"]')!;
    act(() => {
      if (how === 'click') card.click();
      else card.dispatchEvent(new KeyboardEvent('keydown', { key: how, bubbles: true }));
    });
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('in edit mode the controls replace the badge and the card does not open', () => {
    const onClick = vi.fn();
    draw(
      <MetricCard
        icon="🔋"
        title="House bank"
        badge={{ text: 'LOW', colour: '#b3271b' }}
        primary="11.9"
        unit="V"
        level="crit"
        onClick={onClick}
        editControls={<button type="button">←</button>}
      />,
    );
    expect(text()).not.toContain('LOW');
    expect(host.querySelector('[role="button"]')).toBeNull();
    host.querySelector<HTMLElement>('.metric-card')!.click();
    expect(onClick).not.toHaveBeenCalled();
    expect(host.querySelector('.metric-card')!.className).toBe('metric-card metric-crit metric-static metric-editing');
  });

  it('draws stats with their meters and colours', () => {
    draw(
      <MetricCard
        icon="🚨"
        title="Bilge"
        primary="Dry"
        level="ok"
        stats={[
          { label: 'Sensor battery', value: '15%', meter: 15, colour: '#b3271b' },
          { label: 'Signal', value: '80%' },
        ]}
      />,
    );
    const meters = host.querySelectorAll('[role="meter"]');
    expect(meters).toHaveLength(1);
    expect(meters[0].getAttribute('aria-valuenow')).toBe('15');
    expect(text()).toContain('Sensor battery15%Signal80%');
  });
});

describe('TrendChart', () => {
  const pts = (values: number[], step = 60_000) => values.map((v, i) => ({ t: 1_000_000 + i * step, v }));

  it('draws nothing with fewer than two points', () => {
    draw(<TrendChart points={pts([3])} colour="#0b7a4c" clock={clock} />);
    expect(host.innerHTML).toBe('');
  });

  it('a constant reading: a flat line at mid-height, no range labels, the start time and "now"', () => {
    draw(<TrendChart points={pts([12.5, 12.5, 12.5])} colour="#0b7a4c" unit="V" clock={clock} />);
    expect(host.querySelector('[data-part="line"]')!.getAttribute('d')).toBe('M3 32 L120 32 L237 32');
    expect(host.querySelector('.trend-gutter')).toBeNull();
    expect(host.querySelector('.trend-x')!.textContent).toBe('@1000000now');
  });

  it('400 points make one line path; the range labels carry the unit', () => {
    draw(<TrendChart points={pts(Array.from({ length: 400 }, (_, i) => i % 7), 15_000)} colour="#a78bfa" unit="°C" clock={clock} />);
    expect(host.querySelectorAll('[data-part="line"]')).toHaveLength(1);
    expect(host.querySelector('.trend-gutter')!.textContent).toBe('6°C0°C');
  });

  it('the pointer shows the nearest point in time and leaves with it', () => {
    draw(<TrendChart points={pts([1, 2, 4])} colour="#0b7a4c" unit=" V" clock={clock} />);
    const svg = host.querySelector('svg')!;
    svg.getBoundingClientRect = () => ({ left: 100, width: 480, top: 0, height: 128, right: 580, bottom: 128, x: 100, y: 0, toJSON: () => ({}) });
    // 360 px across 480 is x 180 in the 240-wide box: nearer the last point (237) than the middle (120).
    act(() => svg.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: 460 })));
    expect(host.querySelector('.trend-tip')!.textContent).toBe('4 V · @1120000');
    expect(host.querySelector('.trend-cross')).not.toBeNull();
    act(() => svg.dispatchEvent(new MouseEvent('pointerout', { bubbles: true, relatedTarget: document.body })));
    expect(host.querySelector('.trend-tip')).toBeNull();
  });
});

describe('the rail cards', () => {
  it('System status: a row per device with its level word; a dot only at "crit"', () => {
    draw(
      <DeviceLevelsCard
        rows={[
          { id: 'a', icon: '🚨', name: 'Bilge', levelText: 'Alert', colour: '#b3271b', dot: true },
          { id: 'b', icon: '🔋', name: 'House bank', levelText: 'Normal', colour: '#0b7a4c', dot: false },
        ]}
      />,
    );
    const rows = [...host.querySelectorAll('.status-row')];
    expect(rows.map((r) => r.textContent)).toEqual(['🚨BilgeAlert', '🔋House bankNormal']);
    expect(rows.map((r) => r.querySelector('.status-dot') !== null)).toEqual([true, false]);
  });

  it('Recent activity: the six newest, or the empty sentence; "View all →" opens the alerts', () => {
    const onViewAll = vi.fn();
    const events = Array.from({ length: 8 }, (_, i) => ({
      ts: 10_000_000 - i * 60_000,
      type: i === 0 ? 'danger' : 'info',
      message: `m${i}`,
      deviceId: 'd',
      deviceName: 'Bilge',
    }));
    draw(<RecentActivityCard events={events} now={10_000_000} onViewAll={onViewAll} />);
    const rows = [...host.querySelectorAll('.status-row')];
    expect(rows).toHaveLength(6);
    expect(rows[0].textContent).toBe('🚨Bilgem0just now');
    expect(rows[5].textContent).toBe('ℹ️Bilgem55 min');
    act(() => [...host.querySelectorAll('button')].find((b) => b.textContent === 'View all →')!.click());
    expect(onViewAll).toHaveBeenCalled();
    draw(<RecentActivityCard events={[]} now={0} onViewAll={onViewAll} />);
    expect(text()).toContain(NO_EVENTS_TEXT);
  });
});

describe('the connectivity cards', () => {
  it('the hub card shows its details, headline, note and heartbeat line', () => {
    const view = hubCardView({
      name: '',
      reportedName: 'Saloon hub',
      version: '2.4.1',
      platform: 'linux-arm64',
      uptime: null,
      headline: { icon: '✅', text: 'Online — reporting to the cloud' },
      enrolled: true,
      age: '3 min',
      updateVersion: '2.5.0',
    });
    draw(<HubCard view={view} />);
    expect(text()).toContain('Saloon hubHUB');
    expect(text()).toContain('v2.4.1 · linux-arm64');
    expect(text()).not.toContain(' · up ');
    expect(text()).toContain('✅ Online — reporting to the cloud');
    expect(text()).toContain('Heartbeat reached the cloud 3 min ago · update 2.5.0 available');
  });

  it('without a router: the card that says how to add one', () => {
    draw(<NoRouterCard />);
    expect(text()).toBe(`${NO_ROUTER.icon}${NO_ROUTER.title}${NO_ROUTER.text}${NO_ROUTER.path}`);
  });
});
