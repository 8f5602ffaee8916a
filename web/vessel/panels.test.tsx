// @vitest-environment jsdom
// The notifications tab's panels, mounted on their own until the settings screen hosts them.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { TokenAnswer } from '../core/alerts';
import { createManualClock } from '../core/base/clock';
import { MemoryStorage, setWebStorage } from '../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../core/base/windowEvents';
import { AdditionalNotificationsPanel, MyNotificationsPanel, NotificationSyncPanel } from './notificationPanels';
import { IntegrationsPanel, ModeAlarmsPanel, OfflineAlertsPanel, WEBHOOK_RULE_TEXT } from './timingPanels';
import { button as findButton, cleanup, click as clickOn, mountRoot, remount, text, type as typeInto } from '../core/base/testing/dom';

let root: Root;
let host: HTMLElement;
let storage: MemoryStorage;
let events = 0;
let stopEvents: () => void;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
  storage.setItem('lt_active_vehicle_id', 'v1');
  storage.setItem('lt_vehicles', JSON.stringify({ v1: { id: 'v1', config: {} } }));
  ({ host, root } = mountRoot());
  events = 0;
  stopEvents = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => events++);
});
afterEach(() => {
  cleanup();
  stopEvents();
  setWebStorage(null);
});

const button = (name: string) => findButton(name, { aria: true });
const click = (name: string) => clickOn(button(name), name);
const type = (label: string, value: string) => typeInto(`input[aria-label="${label}"]`, value);
const selectNamed = (i: number) => host.querySelectorAll('select')[i];
const selectedText = (s: HTMLSelectElement) => s.options[s.selectedIndex].text;
const stored = () => JSON.parse(storage.getItem('sh_notify_endpoints') || '[]') as Record<string, unknown>[];

describe('Offline alerts', () => {
  it('a device value of "60" shows "6 hours (default)"; an outage of 5000 shows "1440 minutes"', () => {
    storage.setItem('sh_offline_device_mins', '60');
    storage.setItem('sh_outage_min_mins', '5000');
    act(() => root.render(<OfflineAlertsPanel />));
    expect(selectedText(selectNamed(1))).toBe('6 hours (default)');
    expect(selectedText(selectNamed(2))).toBe('1440 minutes');
  });

  it('snoozing 8 h at 10:00 stores 18:00; at 18:01 the buttons are back', async () => {
    const clock = createManualClock(new Date(2026, 5, 1, 10, 0).getTime());
    act(() => root.render(<OfflineAlertsPanel clock={clock} />));
    await click('8h');
    expect(Number(storage.getItem('sh_alerts_snoozed_until'))).toBe(clock.now() + 8 * 3_600_000);
    expect(text()).toContain('Non-critical alerts are silent until');
    act(() => clock.advance(8 * 3_600_000 + 60_000));
    expect(text()).toContain('Quiet non-critical alerts for a while');
    expect(button('1h')).toBeDefined();
  });
});

describe('Alarms in each mode', () => {
  it('a co-owner flips a cell; others see the sentence', async () => {
    storage.setItem('lt_my_role', 'coowner');
    act(() => root.render(<ModeAlarmsPanel />));
    await act(async () => host.querySelector<HTMLInputElement>('input[aria-label="Valve opened in Away"]')!.click());
    expect(storage.getItem('lt_mode_alarms')).toBe('{"away":{"valve":0}}');
    root = remount();
    storage.setItem('lt_my_role', 'admin');
    act(() => root.render(<ModeAlarmsPanel />));
    expect(host.querySelector<HTMLInputElement>('input[aria-label="Valve opened in Away"]')!.disabled).toBe(true);
    expect(text()).toContain('Only an owner or co-owner can change these.');
  });
});

describe('Integrations', () => {
  const calls = (read: TokenAnswer) => ({
    read: vi.fn(async () => read),
    create: vi.fn(async (): Promise<TokenAnswer> => ({ ok: true, state: { token: 'qbi_0123456789abcdef', scope: 'safe', createdAt: 1 } })),
    revoke: vi.fn(async (): Promise<TokenAnswer> => ({ ok: true, state: { token: null, scope: null, createdAt: null } })),
  });

  it('a token read back shows its prefix only; a rotated one in full, asked with the new scope', async () => {
    const createdAt = Date.UTC(2026, 0, 15, 23, 30);
    const c = calls({ ok: true, state: { token: 'qbi_feedfacecafe', scope: 'read', createdAt } });
    // The vessel lies a day ahead of this device's clock: its time, not the device's, is shown.
    storage.setItem('lt_tz', 'Pacific/Auckland');
    const questions: string[] = [];
    await act(async () => root.render(<IntegrationsPanel manager calls={c} confirm={(q) => (questions.push(q), true)} clipboard={null} />));
    expect(text()).toContain(`Created ${new Date(createdAt).toLocaleString(undefined, { timeZone: 'Pacific/Auckland' })}`);
    expect(host.querySelector('[data-testid="integration-token"]')?.textContent).toBe('qbi_feedf…');
    expect(button('Show')).toBeUndefined();
    expect(button('Copy')).toBeUndefined();
    await act(async () => {
      const s = host.querySelectorAll('select')[1];
      s.value = 'safe';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await click('Rotate');
    expect(questions).toEqual(['Create a new token with “Status + close the valve”? The current one stops working immediately.']);
    expect(host.querySelector('[data-testid="integration-token"]')?.textContent).toBe('qbi_0123456789abcdef');
    await click('Copy');
    expect(text()).toContain('Could not copy — select the token above and copy it manually.');
  });

  it('non-managers send nothing and see the sentences', async () => {
    const c = calls({ ok: true, state: { token: null, scope: null, createdAt: null } });
    await act(async () => root.render(<IntegrationsPanel manager={false} calls={c} />));
    expect(c.read).not.toHaveBeenCalled();
    expect(text()).toContain('Only the owner and co-owners can see this vessel’s token.');
    expect(text()).toContain('Only the owner and co-owners can change this vessel’s integration.');
  });

  it('a web hook: refused when private, then shown without the form; removing brings it back', async () => {
    const c = calls({ ok: true, state: { token: null, scope: null, createdAt: null } });
    await act(async () => root.render(<IntegrationsPanel manager calls={c} />));
    await type('Webhook address', 'https://192.168.1.5/hook');
    await click('Save');
    expect(text()).toContain(WEBHOOK_RULE_TEXT);
    await type('Webhook address', 'https://hooks.example.com/boat#x');
    await click('Save');
    expect(stored()).toEqual([
      expect.objectContaining({ channel: 'webhook', address: 'https://hooks.example.com/boat', label: 'Generic JSON', verified: true, template: 'generic' }),
    ]);
    expect((stored()[0].categories as string[]).length).toBe(11);
    expect(host.querySelector('input[aria-label="Webhook address"]')).toBeNull();
    await click('Remove');
    expect(host.querySelector('input[aria-label="Webhook address"]')).not.toBeNull();
  });
});

describe('My notifications', () => {
  it('a monitor’s push entry is added quietly with no categories; switching SMS on and off', async () => {
    storage.setItem('lt_my_role', 'monitor');
    const contact = { uid: 'm1', email: 'm1@example.com', mobile: '+15551234567', mobileVerified: false, messaging: 'sms' as const };
    act(() => root.render(<MyNotificationsPanel user={{ uid: 'm1', email: 'm1@example.com' }} contact={contact} />));
    expect(stored()).toEqual([expect.objectContaining({ id: 'push:m1', categories: [] })]);
    expect(events).toBe(0);
    await act(async () => host.querySelector<HTMLInputElement>('input[aria-label="SMS"]')!.click());
    expect(stored()[1]).toMatchObject({ id: 'sms:+15551234567', memberUid: 'm1', verified: false, label: 'Me' });
    expect(text()).toContain('Awaiting confirmation');
    expect(text()).toContain('7 of 11');
    await act(async () => host.querySelector<HTMLInputElement>('input[aria-label="SMS"]')!.click());
    expect(stored()).toHaveLength(1);
  });

  it('without a mobile number the row is disabled and points to Account details', () => {
    act(() => root.render(<MyNotificationsPanel user={{ uid: 'm1', email: null }} contact={null} />));
    expect(host.querySelector<HTMLInputElement>('input[aria-label="SMS"]')!.disabled).toBe(true);
    expect(text()).toContain('Add a mobile number in Account details');
    expect(text()).toContain('is where you add your mobile number and choose SMS or WhatsApp.');
  });
});

describe('Additional notifications', () => {
  it('a confirmation request that failed can be sent again from the unverified row', async () => {
    const consent = vi
      .fn()
      .mockResolvedValueOnce({ ok: false, reached: false, error: 'The cloud did not answer.' })
      .mockResolvedValueOnce({ ok: true, reached: true, status: 'pending' });
    const publish = vi.fn(async () => null);
    act(() => root.render(<AdditionalNotificationsPanel user={{ uid: 'o1', email: 'o1@example.com' }} manager calls={{ start: vi.fn(), confirm: vi.fn(), consent, publish }} />));
    await type('Address', 'mom@example.com');
    await type('Name', 'Mom');
    await click('Add');
    expect(text()).toContain('Added, but couldn’t send the confirmation: The cloud did not answer.');
    await click('Send the confirmation again');
    expect(consent).toHaveBeenCalledTimes(2);
    expect(consent).toHaveBeenLastCalledWith('v1', 'mom@example.com');
    expect(text()).toContain('Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.');
    // A confirmed destination is not offered another request.
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ channel: 'email', address: 'mom@example.com', label: 'Mom', verified: true }]));
    act(() => root.render(<AdditionalNotificationsPanel user={{ uid: 'o1', email: 'o1@example.com' }} manager calls={{ start: vi.fn(), confirm: vi.fn(), consent, publish }} />));
    await act(async () => raiseWindowEvent(WINDOW_EVENTS.settingsUpdated));
    expect(button('Send the confirmation again')).toBeFalsy();
  });

  it('a manager adds an e-mail and its consent is asked; a second voice call is not offered', async () => {
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ channel: 'voice', address: '+15550001111', label: 'Harbour' }]));
    const order: string[] = [];
    const consent = vi.fn(async () => (order.push('consent'), { ok: true as const, reached: true as const, status: 'pending' }));
    const publish = vi.fn(async () => (order.push('publish'), null));
    const verify = { start: vi.fn(), confirm: vi.fn(), consent, publish };
    act(() => root.render(<AdditionalNotificationsPanel user={{ uid: 'o1', email: 'o1@example.com' }} manager calls={verify} />));
    expect(text()).toContain('Unverified');
    await type('Address', 'Mom@Example.com');
    await type('Name', 'Mom');
    await click('Add');
    expect(publish).toHaveBeenCalledWith('v1', expect.objectContaining({ id: 'email:mom@example.com', label: 'Mom' }));
    expect(consent).toHaveBeenCalledWith('v1', 'mom@example.com');
    expect(order).toEqual(['publish', 'consent']);
    expect(text()).toContain('Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.');
    await act(async () => {
      const s = host.querySelector<HTMLSelectElement>('select[aria-label="Channel"]')!;
      s.value = 'voice';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(text()).toContain('This boat already has a voice call destination.');
    expect(button('Add')!.disabled).toBe(true);
  });

  it('others see the list without controls', () => {
    storage.setItem('sh_notify_endpoints', JSON.stringify([{ channel: 'email', address: 'a@example.com' }]));
    act(() => root.render(<AdditionalNotificationsPanel user={{ uid: 'm1', email: null }} manager={false} />));
    expect(button('Remove a@example.com')).toBeUndefined();
    expect(text()).toContain("only the boat's owner or a full admin can change this list");
  });
});

describe('Notification cloud sync', () => {
  it('turning sync back on with another version asks, and "Keep this device\'s" marks the vessels', async () => {
    act(() => root.render(<NotificationSyncPanel />));
    await act(async () => [...host.querySelectorAll<HTMLInputElement>('input[type="radio"]')][1].click());
    expect(storage.getItem('lt_notif_sync')).toBe('false');
    expect(text()).toContain('Local only — these settings apply to this vessel on this device alone.');
    storage.setItem('lt_notif_shadow', JSON.stringify({ v1: { sh_offline_hub_mins: '30' } }));
    await act(async () => [...host.querySelectorAll<HTMLInputElement>('input[type="radio"]')][0].click());
    expect(text()).toContain('Two versions to choose from');
    expect(text()).toContain('Hub offline after 30 min');
    await click("Keep this device's, overwrite the cloud");
    expect(storage.getItem('lt_notif_sync')).toBe('true');
    expect(storage.getItem('lt_notif_push_pending')).toBe('["v1"]');
  });
});
