// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { SupportCard, type SupportCardCalls } from './SupportCard';
import { parseTicket } from './tickets';
import { button, cleanup, flush as settle, mountRoot } from '../../core/base/testing/dom';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

function fill(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function calls(over: Partial<SupportCardCalls> = {}): SupportCardCalls {
  return {
    listTickets: vi.fn(async () => [parseTicket('abcdef99', { subject: 'Valve', status: 'escalated', ref: 7 })]),
    loadTicketMessages: vi.fn(async () => []),
    createTicket: vi.fn(async () => 't1'),
    attachBugReport: vi.fn(async () => 'r1'),
    replyToTicket: vi.fn(async () => {}),
    resolveTicket: vi.fn(async () => {}),
    diagnosticsText: () => 'bundle',
    bugReport: () => ({ schema: 'qb.bugreport.v1' }),
    structured: () => ({ source: 'app' }),
    prepareScreenshot: vi.fn(async () => ({ ok: false as const, error: 'That file is not an image.' })),
    ...over,
  };
}

it('asks a signed-out user to sign in', () => {
  act(() => root.render(<SupportCard uid={null} email={null} vehicleId={null} calls={calls()} />));
  expect(host.textContent).toContain('Sign in to open a support ticket and follow its replies here.');
});

it('lists tickets, an unknown status as New', async () => {
  act(() => root.render(<SupportCard uid="olga" email={null} vehicleId="v1" calls={calls()} />));
  await settle();
  expect(host.textContent).toContain('#7 Valve');
  expect(host.querySelector('.support-status')?.textContent).toBe('New');
});

it('a failed load says so and shows an empty list', async () => {
  act(() => root.render(<SupportCard uid="olga" email={null} vehicleId="v1" calls={calls({ listTickets: () => Promise.reject(new Error('x')) })} />));
  await settle();
  expect(host.querySelector('[role="alert"]')?.textContent).toBe('Could not load your tickets.');
  expect(host.textContent).toContain('No tickets yet.');
});

it('a bug report files a ticket with structured diagnostics, then attaches the report; an attach failure keeps the ticket', async () => {
  const c = calls({ attachBugReport: vi.fn(async () => Promise.reject(new Error('too big'))) });
  act(() => root.render(<SupportCard uid="olga" email={null} vehicleId="v1" calls={c} />));
  await settle();
  act(() => button('🐞 Report a bug')!.click());
  fill(host.querySelector('textarea')!, 'The valve did not close\nwhen asked');
  act(() => button('Send report')!.click());
  await settle();
  expect(c.createTicket).toHaveBeenCalledWith({ subject: 'Bug report: The valve did not close', body: 'The valve did not close\nwhen asked', vehicleId: 'v1', structured: { source: 'app' } });
  expect(c.attachBugReport).toHaveBeenCalledWith('t1', { schema: 'qb.bugreport.v1' }, null);
  expect(host.querySelector('[role="alert"]')?.textContent).toBe('Your ticket was filed, but the bug report could not be attached: too big');
});
