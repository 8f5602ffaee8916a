// Tickets against the fake cloud, and the body rule.

import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import type { CloudFetch } from '../../core/cloud/cloudClient';
import {
  BODY_MAX,
  TICKET_TEXTS,
  attachBugReport,
  bugReportSubject,
  composeTicketBody,
  createTicket,
  listTickets,
  loadTicketMessages,
  parseTicket,
  replyToTicket,
  resolveTicket,
  ticketDiagnostics,
  ticketName,
} from './tickets';

describe('the ticket body', () => {
  it('files a 9,900-character description without diagnostics', () => {
    const out = composeTicketBody('d'.repeat(9900), 'build 1.2.3');
    expect(out).toEqual({ ok: true, text: 'd'.repeat(9900) });
  });

  it('cuts a long diagnostics text to the room left, with the marker', () => {
    const out = composeTicketBody('  It broke.  ', 'x'.repeat(20_000));
    if (!out.ok) throw new Error(out.error);
    expect(out.text.length).toBeLessThanOrEqual(BODY_MAX);
    expect(out.text.startsWith(`It broke.\n\n${TICKET_TEXTS.diagnosticsHeading}\n`)).toBe(true);
    expect(out.text.endsWith(`\n\n${TICKET_TEXTS.truncated}`)).toBe(true);
  });

  it('keeps a short diagnostics text whole', () => {
    expect(composeTicketBody('Broke', ' v1 \n')).toEqual({ ok: true, text: `Broke\n\n${TICKET_TEXTS.diagnosticsHeading}\nv1` });
  });

  it.each([
    { name: 'an empty description', subject: 'Valve', body: '   ', want: 'Describe the problem.' },
    { name: 'an empty subject', subject: '  ', body: 'It broke', want: 'Enter a subject.' },
  ])('$name gives "$want" before any request', async ({ subject, body, want }) => {
    await expect(createTicket({ subject, body }, { fetchFn: () => Promise.reject(new Error('no request expected')) })).rejects.toThrow(want);
  });

  it.each([
    { data: { status: 'escalated', ref: 12 }, status: 'new', name: '#12' },
    { data: { status: 'on_hold', ref: 0 }, status: 'on_hold', name: '#abcdef' },
    { data: { subject: '' }, status: 'new', name: '#abcdef' },
  ])('reads $data', ({ data, status, name }) => {
    const t = parseTicket('abcdef123', data);
    expect(t.status).toBe(status);
    expect(ticketName(t)).toBe(name);
  });

  it('cuts a bug report subject to the first line', () => {
    expect(bugReportSubject(`  ${'w'.repeat(130)}\nmore`)).toBe(`Bug report: ${'w'.repeat(120)}`);
  });

  it('caps the structured diagnostics', () => {
    const d = ticketDiagnostics({
      appVersion: '1.0.0',
      platform: 'p'.repeat(50),
      arch: 'x86_64',
      app: { userAgent: 'u'.repeat(500), timeZone: 'Europe/Oslo', language: 'en' },
      vessel: { vehicleId: null, deviceIds: Array.from({ length: 40 }, (_, i) => `${i}`.padEnd(250, 'i')) },
    });
    expect((d.platform as string).length).toBe(40);
    expect((d.userAgent as string).length).toBe(400);
    expect((d.deviceIds as string[]).length).toBe(32);
    expect((d.deviceIds as string[])[0].length).toBe(200);
  });
});

describe('tickets at the cloud', () => {
  let cloud: FakeCloud;
  let options: { fetchFn: CloudFetch; getIdToken: () => string };
  beforeAll(async () => {
    cloud = await startFakeCloud();
    options = { fetchFn: (url, init) => fetch(url.replace(DEFAULT_WORKER_URL, cloud.url), init), getIdToken: () => makeEmulatorStyleToken('olga') };
  });
  afterAll(() => cloud.close());
  afterEach(() => cloud.state.reset());

  it('files, lists, replies, resolves and tells support; the bug report attaches', async () => {
    const id = await createTicket({ subject: 'Valve stuck', body: 'It will not open.', vehicleId: 'v1', diagnostics: 'app 1.0', structured: { source: 'app' } }, options);
    expect(cloud.support.diagnostics.get(id)).toEqual({ source: 'app' });
    const [t] = await listTickets('olga', options);
    expect(t).toMatchObject({ id, subject: 'Valve stuck', status: 'new', vehicleId: 'v1' });

    await replyToTicket(id, '  Still stuck.  ', options);
    const messages = await loadTicketMessages(id, options);
    expect(messages.map((m) => m.body)).toEqual([`It will not open.\n\n${TICKET_TEXTS.diagnosticsHeading}\napp 1.0`, 'Still stuck.']);
    await resolveTicket(id, options);
    expect((await listTickets('olga', options))[0].status).toBe('resolved');

    const reportId = await attachBugReport(id, { schema: 'qb.bugreport.v1' }, null, options);
    expect(cloud.support.bugReports).toEqual([{ ticketId: id, reportId, report: { schema: 'qb.bugreport.v1' }, screenshot: null }]);
    await expect.poll(() => cloud.support.notices.map((n) => n.body)).toEqual([
      { ticketId: id, as: 'customer', event: 'created' },
      { ticketId: id, as: 'customer', event: 'reply' },
    ]);
  });

  it('a failed notice does not fail the ticket', async () => {
    cloud.fail({ path: '/api/support/notify', status: 503 });
    const noticesBefore = cloud.support.notices.length;
    await expect(createTicket({ subject: 'S', body: 'B' }, options)).resolves.toEqual(expect.any(String));
    // The notice goes out after the ticket is filed; it must meet its failure before the
    // test ends, or it lands, answered, in the next test's notices.
    await expect.poll(() => cloud.state.requests.some((r) => r.path === '/api/support/notify' && r.status === 503)).toBe(true);
    expect(cloud.support.notices).toHaveLength(noticesBefore);
  });

  it('names a failed filing', async () => {
    cloud.fail({ path: '/api/tickets', status: 500, json: { error: 'down' } });
    await expect(createTicket({ subject: 'S', body: 'B' }, options)).rejects.toThrow('Could not file that ticket.');
  });
});
