// How alerts reach people, the cloud's side:
//
//   POST   /api/alarms/<action>          {vid, episode, episodeId, via, comment?}
//          action ack | dismiss | resolve | comment; updates vehicles/<vid>/alarmEpisodes/<episode>
//          (which the feed then carries); an ended episode (resolved, or gone off again with
//          another episodeId) answers 409 `episode_ended`; an ack of an acknowledged one
//          answers {ok, already: true}; an episode marked `repeatsForCrew` (a knob of this
//          fake) answers {ok, keepsRepeating: true} and stays active
//   POST   /api/notify/request-consent   {vid, address}  managers; an e-mail destination of the
//          vessel is asked for consent → {ok, status: "pending" | "confirmed"}
//   GET    /api/integration/token?vid    managers → {token, scope, createdAt} (nulls when none)
//   POST   /api/integration/token        {vid, scope} managers; creates or rotates
//   DELETE /api/integration/token?vid    managers; revokes
//   PUT    /api/push/device              {installId, token, app, platform}
//   DELETE /api/push/device              {installId}
//
// Managers are the vessel's owner and members holding `manage_members`.

import { randomBytes } from 'node:crypto';

import { vesselAccess } from '../access';
import { isRecord, type Doc } from '../documents';
import { CloudError, refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';
import type { VerifiedToken } from '../tokens';

const ACTIONS = new Set(['ack', 'dismiss', 'resolve', 'comment']);
const VIA = new Set(['app', 'push']);
const INSTALL_ID = /^[A-Za-z0-9_-]{16,64}$/;
const SCOPES = new Set(['read', 'safe', 'control']);
const MAX_COMMENT_CHARS = 280;

export interface IntegrationToken {
  token: string;
  scope: string;
  createdAt: number;
}

export interface PushDevice {
  uid: string;
  token: string;
  app: string;
  platform: string;
}

export interface ConsentRequest {
  vid: string;
  address: string;
  by: string;
  at: number;
}

/** What the alert routes keep, for tests to read and set. */
export class FakeCloudAlerts {
  readonly tokens = new Map<string, IntegrationToken>();
  readonly pushDevices = new Map<string, PushDevice>();
  readonly consentRequests: ConsentRequest[] = [];
  /** E-mail addresses that already confirmed they want alerts. */
  readonly consented = new Set<string>();
}

function managerOf(state: FakeCloudState, vid: string, uid: string): Doc {
  const vessel = state.docs.get(`vehicles/${vid}`);
  const access = vesselAccess(vessel, uid);
  if (!vessel || !access.member) throw refuse.denied();
  if (!access.owner && !access.can('manage_members')) throw refuse.role('Only the owner and co-owners can manage this vessel’s integration.');
  return vessel;
}

function nameOf(state: FakeCloudState, user: VerifiedToken): string {
  const doc = state.docs.get(`users/${user.uid}`);
  for (const f of ['messagingName', 'displayName']) {
    const v = doc?.[f];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
  }
  return user.email ? user.email.split('@')[0] : '';
}

const ended = () => new CloudError(409, 'episode_ended', 'That alarm has already ended.');

export function addAlertRoutes(router: Router, state: FakeCloudState): FakeCloudAlerts {
  const alerts = new FakeCloudAlerts();

  router.add('POST', '/api/alarms/:action', ({ params, body, user }) => {
    const action = params.action;
    if (!ACTIONS.has(action)) throw refuse.notFound(`No such alarm action: ${action}`);
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 128);
    const episode = requireText(b.episode, 'episode', 128);
    const episodeId = requireText(b.episodeId, 'episodeId', 64);
    const via = typeof b.via === 'string' && VIA.has(b.via) ? b.via : 'app';
    if (!vesselAccess(state.docs.get(`vehicles/${vid}`), user!.uid).member) throw refuse.denied();
    const path = `vehicles/${vid}/alarmEpisodes/${episode}`;
    const doc = state.docs.get(path);
    if (!doc) throw refuse.notFound('That alarm is not known.');
    if (doc.state === 'resolved' || doc.episodeId !== episodeId) throw ended();

    const uid = user!.uid;
    const name = nameOf(state, user!);
    const now = state.now();
    switch (action) {
      case 'ack': {
        if (doc.repeatsForCrew === true) {
          const ackedBy = Array.isArray(doc.ackedBy) ? doc.ackedBy : [];
          state.docs.merge(path, { ackedBy: [...new Set([...ackedBy, uid])] });
          return { json: { ok: true, keepsRepeating: true } };
        }
        if (doc.state === 'acknowledged') return { json: { ok: true, already: true } };
        state.docs.merge(path, { state: 'acknowledged', ackBy: uid, ackByName: name, ackAt: now, ackVia: via });
        return { json: { ok: true } };
      }
      case 'dismiss': {
        if (doc.dismissible !== true) throw refuse.badRequest('This alarm cannot be dismissed.');
        const list = Array.isArray(doc.dismissedBy) ? doc.dismissedBy : [];
        if (list.includes(uid)) return { json: { ok: true, already: true } };
        state.docs.merge(path, { dismissedBy: [...list, uid] });
        return { json: { ok: true } };
      }
      case 'resolve':
        state.docs.merge(path, { state: 'resolved', resolvedBy: uid, resolvedByName: name, resolvedAt: now });
        return { json: { ok: true } };
      default: {
        const text = typeof b.comment === 'string' ? b.comment.trim() : '';
        if (text === '' || text.length > MAX_COMMENT_CHARS) {
          throw refuse.badRequest(`A comment is 1 to ${MAX_COMMENT_CHARS} characters.`, { field: 'comment' });
        }
        const comments = Array.isArray(doc.comments) ? doc.comments : [];
        state.docs.merge(path, { comments: [...comments, { by: uid, name, text, at: now }] });
        return { json: { ok: true } };
      }
    }
  });

  router.add('POST', '/api/notify/request-consent', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 128);
    const address = requireText(b.address, 'address', 320).trim().toLowerCase();
    const vessel = managerOf(state, vid, user!.uid);
    let list: unknown = [];
    try {
      list = typeof vessel.sh_notify_endpoints === 'string' ? JSON.parse(vessel.sh_notify_endpoints) : vessel.sh_notify_endpoints;
    } catch {
      list = [];
    }
    const listed = Array.isArray(list) && list.some((e) => isRecord(e) && e.channel === 'email' && e.address === address);
    if (!listed) throw refuse.notFound('That address is not an alert destination of this vessel.');
    if (alerts.consented.has(address)) return { json: { ok: true, status: 'confirmed' } };
    alerts.consentRequests.push({ vid, address, by: user!.uid, at: state.now() });
    return { json: { ok: true, status: 'pending' } };
  });

  const tokenAnswer = (t: IntegrationToken | undefined) =>
    t ? { token: t.token, scope: t.scope, createdAt: t.createdAt } : { token: null, scope: null, createdAt: null };

  router.add('GET', '/api/integration/token', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 128);
    managerOf(state, vid, user!.uid);
    return { json: tokenAnswer(alerts.tokens.get(vid)) };
  });

  router.add('POST', '/api/integration/token', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 128);
    const scope = b.scope === undefined ? 'read' : b.scope;
    if (typeof scope !== 'string' || !SCOPES.has(scope)) throw refuse.badRequest('Unknown scope.', { field: 'scope' });
    managerOf(state, vid, user!.uid);
    const made = { token: `qbi_${randomBytes(24).toString('hex')}`, scope, createdAt: state.now() };
    alerts.tokens.set(vid, made);
    return { json: tokenAnswer(made) };
  });

  router.add('DELETE', '/api/integration/token', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 128);
    managerOf(state, vid, user!.uid);
    alerts.tokens.delete(vid);
    return { json: { ok: true } };
  });

  router.add('PUT', '/api/push/device', ({ body, user }) => {
    const b = requireObject(body);
    const installId = requireText(b.installId, 'installId', 64);
    if (!INSTALL_ID.test(installId)) throw refuse.badRequest('The field installId is not an install id.', { field: 'installId' });
    const token = requireText(b.token, 'token', 4096);
    const platform = b.platform;
    if (platform !== 'ios' && platform !== 'android') throw refuse.badRequest('Unknown platform.', { field: 'platform' });
    alerts.pushDevices.set(installId, { uid: user!.uid, token, app: typeof b.app === 'string' ? b.app : '', platform });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/push/device', ({ body, user }) => {
    const b = requireObject(body);
    const installId = requireText(b.installId, 'installId', 64);
    if (alerts.pushDevices.get(installId)?.uid === user!.uid) alerts.pushDevices.delete(installId);
    return { json: { ok: true } };
  });

  return alerts;
}
