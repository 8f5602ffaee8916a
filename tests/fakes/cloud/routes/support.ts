// The cloud's support desk: tickets filed from the app (documents `tickets/<id>` with their
// `messages`, readable by their reporter through /api/read), bug reports attached to them,
// the notices that tell support staff about new activity, and support access: requests
// from support staff to connect to a member's station or hub, which the member approves,
// denies or ends, and the activity support left on a device. Tests script requests and
// activity through the returned object; 404, 501 and 503 come from the fake's faults.

import { randomBytes } from 'node:crypto';

import { CloudError, refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

export interface FakeSupportRequest {
  uid: string;
  sid: string;
  deviceKind: string;
  deviceId: string;
  state: string;
  minutes: number;
  reason?: string;
  consent?: string;
  expiresAt?: number | null;
  stationName?: string;
}

export class FakeCloudSupport {
  /** Everything the app sent beside the readable documents. */
  readonly diagnostics = new Map<string, unknown>();
  readonly bugReports: { ticketId: string; reportId: string; report: unknown; screenshot: unknown }[] = [];
  readonly notices: { uid: string; body: unknown }[] = [];
  readonly requests: FakeSupportRequest[] = [];
  readonly approvals: { sid: string; minutes: unknown }[] = [];
  readonly activity = new Map<string, unknown[]>();
  private ref = 1000;

  nextRef(): number {
    return ++this.ref;
  }
}

const STATUSES = ['new', 'waiting_on_support', 'waiting_on_customer', 'on_hold', 'resolved', 'closed'];

export function addSupportRoutes(router: Router, state: FakeCloudState): FakeCloudSupport {
  const fake = new FakeCloudSupport();
  const newId = () => randomBytes(10).toString('hex');

  const ownTicket = (id: string, uid: string) => {
    const t = state.docs.get(`tickets/${id}`);
    if (!t || t.reporterUid !== uid) throw refuse.notFound('No such ticket.');
    return t;
  };
  const addMessage = (ticketId: string, uid: string, body: string) => {
    const at = state.now();
    state.docs.set(`tickets/${ticketId}/messages/${newId()}`, { authorUid: uid, authorRole: 'customer', body, createdAt: at });
    return at;
  };

  router.add('POST', '/api/tickets', ({ body, user }) => {
    const b = requireObject(body);
    const subject = requireText(b.subject, 'subject', 200);
    const text = requireText(b.body, 'body', 10_000);
    const id = newId();
    const at = state.now();
    state.docs.set(`tickets/${id}`, {
      subject,
      status: 'new',
      ref: fake.nextRef(),
      createdAt: at,
      updatedAt: at,
      lastMessageAt: at,
      reporterUid: user!.uid,
      vehicleId: typeof b.vehicleId === 'string' ? b.vehicleId : null,
    });
    addMessage(id, user!.uid, text);
    if (b.diagnostics !== undefined) fake.diagnostics.set(id, b.diagnostics);
    return { json: { ticketId: id } };
  });

  router.add('POST', '/api/tickets/:id/bugreport', ({ params, body, user }) => {
    ownTicket(params.id, user!.uid);
    const b = requireObject(body);
    if (typeof b.report !== 'object' || b.report === null) throw refuse.badRequest('The report must be an object.', { field: 'report' });
    const reportId = newId();
    fake.bugReports.push({ ticketId: params.id, reportId, report: b.report, screenshot: b.screenshot ?? null });
    return { json: { reportId } };
  });

  router.add('POST', '/api/tickets/:id/reply', ({ params, body, user }) => {
    const t = ownTicket(params.id, user!.uid);
    const text = requireText(requireObject(body).body, 'body', 10_000);
    const at = addMessage(params.id, user!.uid, text);
    state.docs.set(`tickets/${params.id}`, { ...t, status: 'waiting_on_support', updatedAt: at, lastMessageAt: at });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/tickets/:id/status', ({ params, body, user }) => {
    const t = ownTicket(params.id, user!.uid);
    const status = requireObject(body).status;
    if (status !== 'resolved' || !STATUSES.includes(status)) throw refuse.badRequest('Only resolved may be set.', { field: 'status' });
    state.docs.set(`tickets/${params.id}`, { ...t, status, updatedAt: state.now() });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/support/notify', ({ body, user }) => {
    fake.notices.push({ uid: user!.uid, body });
    return { json: { ok: true } };
  });

  router.add('GET', '/api/support/requests', ({ user }) => ({
    json: { requests: fake.requests.filter((r) => r.uid === user!.uid).map(({ uid: _uid, ...r }) => r) },
  }));

  const ownRequest = (sid: string, uid: string) => {
    const r = fake.requests.find((x) => x.sid === sid && x.uid === uid);
    if (!r) throw new CloudError(404, 'not_found', 'No such support request.', { reason: 'unknown_session' });
    return r;
  };

  router.add('POST', '/api/support/requests/:sid/approve', ({ params, body, user }) => {
    const r = ownRequest(params.sid, user!.uid);
    const minutes = requireObject(body).minutes;
    fake.approvals.push({ sid: r.sid, minutes });
    if (typeof minutes !== 'number' || !Number.isInteger(minutes) || minutes < 1 || minutes > r.minutes) {
      throw refuse.badRequest('minutes is out of range.', { field: 'minutes' });
    }
    r.state = 'approved';
    r.expiresAt = state.now() + minutes * 60_000;
    return { json: { ok: true } };
  });

  router.add('POST', '/api/support/requests/:sid/deny', ({ params, user }) => {
    const r = ownRequest(params.sid, user!.uid);
    fake.requests.splice(fake.requests.indexOf(r), 1);
    return { json: { ok: true } };
  });

  router.add('POST', '/api/support/sessions/:sid/end', ({ params, user }) => {
    const r = ownRequest(params.sid, user!.uid);
    fake.requests.splice(fake.requests.indexOf(r), 1);
    return { json: { ok: true } };
  });

  router.add('GET', '/api/support/activity', ({ query }) => ({
    json: { activity: fake.activity.get(`${query.get('deviceKind')}/${query.get('deviceId')}`) ?? [] },
  }));

  return fake;
}
