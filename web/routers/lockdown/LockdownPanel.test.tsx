// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { LockdownPanel, type LockdownPanelProps } from './LockdownPanel';
import { button, cleanup, mountRoot, typeNow as type } from '../../core/base/testing/dom';

let root: Root;
let container: HTMLElement;

beforeEach(() => {
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

function props(over: Partial<LockdownPanelProps> = {}): LockdownPanelProps {
  return {
    policy: { deviceAcl: 'both', egressFilter: false },
    stateRead: true,
    supportedScopes: ['off', 'both'],
    planned: [{ mac: '00:00:00:00:00:0a', label: 'This device', source: 'self' }],
    unresolved: [],
    essentials: [],
    allowIds: [],
    exceptions: [],
    netMode: 'router',
    busy: false,
    canEnforce: true,
    drift: false,
    released: false,
    extraWarnings: ['Extra warning.'],
    onScope: vi.fn(),
    onEgress: vi.fn(),
    onToggleEssential: vi.fn(),
    onAddMac: vi.fn(),
    onAddException: vi.fn(),
    onApply: vi.fn(),
    ...over,
  };
}

const render = (p: LockdownPanelProps) => act(() => root.render(<LockdownPanel {...p} />));

describe('LockdownPanel', () => {
  it('shows the summary, dims the scopes the router lacks and applies after the warnings', () => {
    const p = props();
    render(p);
    expect(container.querySelector('[data-testid="lockdown-summary"]')?.textContent).toBe(
      'Devices restricted — Only approved devices can use this network. Those devices still reach the internet normally.',
    );
    const radios = [...container.querySelectorAll<HTMLInputElement>('input[name="aclScope"]')];
    expect(radios.map((r) => [r.value, r.disabled, r.checked])).toEqual([
      ['off', false, false],
      ['wired', true, false],
      ['wireless', true, false],
      ['both', false, true],
    ]);
    expect(radios[1].parentElement?.textContent).toBe('Wired only (not on this router)');
    act(() => button('Apply security settings…')!.click());
    const items = [...container.querySelectorAll('.router-confirm li')].map((li) => li.textContent);
    expect(items).toEqual([
      'A device plugged into a LAN port that is not on the approved list will not be able to use this network.',
      'A device joining over Wi-Fi that is not on the approved list will be refused, even with the correct Wi-Fi password.',
      'This app still works from anywhere over your phone’s own mobile data — it does not need this network.',
      'Extra warning.',
    ]);
    expect(container.querySelector('[data-testid="lockdown-everyone-off"]')).toBeNull();
    act(() => button('Apply')!.click());
    expect(p.onApply).toHaveBeenCalledWith({ everyoneOff: false });
  });

  it.each([
    { what: 'approved devices with none listed', policy: { deviceAcl: 'both', egressFilter: false }, planned: [], exceptions: [] },
    { what: 'the traffic filter with no exception', policy: { deviceAcl: 'off', egressFilter: true }, planned: [], exceptions: [] },
    {
      what: 'both, with the one exception not approved',
      policy: { deviceAcl: 'both', egressFilter: true },
      planned: [{ mac: '00:00:00:00:00:0a', label: 'This device', source: 'self' }],
      exceptions: [{ mac: '00:00:00:00:00:0b', label: 'Plotter', source: 'manual' }],
    },
  ] as const)('$what: the confirmation says every device loses the internet and Apply waits for that choice', ({ policy, planned, exceptions }) => {
    const p = props({ policy, planned, exceptions });
    render(p);
    act(() => button('Apply security settings…')!.click());
    const warning = container.querySelector('[data-testid="lockdown-everyone-off"]');
    expect(warning?.textContent).toBe(
      '🛑 Nothing is on the list of devices allowed through, so applying this cuts every device on this network off the internet — this computer included.' +
        'Cut every device off the internet, this computer included',
    );
    expect(button('Apply')!.disabled).toBe(true);
    act(() => warning!.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click());
    act(() => button('Apply')!.click());
    expect(p.onApply).toHaveBeenCalledWith({ everyoneOff: true });
    // Asked again, the choice starts unticked.
    act(() => button('Apply security settings…')!.click());
    expect(button('Apply')!.disabled).toBe(true);
  });

  it('adds a normalised address and refuses a broadcast one', () => {
    const p = props();
    render(p);
    const input = container.querySelector<HTMLInputElement>('.lockdown-add input')!;
    type(input, 'FF:FF:FF:FF:FF:FF');
    expect(container.textContent).toContain('That is a broadcast address, not a single device.');
    expect(button('Add')!.disabled).toBe(true);
    type(input, 'DA-A1-19-00-00-01');
    expect(container.textContent).toContain('This looks like a private (randomised) Wi-Fi address.');
    act(() => button('Add')!.click());
    expect(p.onAddMac).toHaveBeenCalledWith('da:a1:19:00:00:01');
  });

  it('without the desktop shell everything is shown and nothing can be changed', () => {
    render(props({ canEnforce: false, policy: { deviceAcl: 'off', egressFilter: true } }));
    expect(container.textContent).toContain('🖥️ These settings can be viewed here but changed only from the desktop app.');
    expect(button('Apply security settings…')).toBeUndefined();
    expect([...container.querySelectorAll<HTMLInputElement>('input')].every((i) => i.disabled)).toBe(true);
    expect(container.textContent).toContain('No exceptions yet — every device on this network loses internet access.');
  });

  it('a critical always-allowed entry switched off blocks applying the traffic filter', () => {
    render(
      props({
        policy: { deviceAcl: 'off', egressFilter: true },
        essentials: [{ id: 'hub', label: 'The hub', reason: 'The hub reports through this router.', critical: true }],
        allowIds: [],
        drift: true,
        netMode: 'bridge',
      }),
    );
    expect(container.textContent).toContain('🛑 The hub reports through this router.');
    expect(container.textContent).toContain('🛑 This would stop the vehicle reporting. Turn The hub back on before applying.');
    expect(container.textContent).toContain('⚠️ This router is in bridge mode');
    expect(container.textContent).toContain("🛑 The router's firewall does not match what this app last applied");
    expect(button('Apply security settings…')!.disabled).toBe(true);
  });
});
