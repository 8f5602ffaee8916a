// Mounts the realtime feed on the fake cloud: WebSocket upgrades on the server, the control
// frames and watch leases as routes behind the fake's own token check, and (with `control`)
// the /__fake/feed routes that let a test in another process script the feed.

import type { Server } from 'node:http';

import { mayRead, maySubscribeForVessel, vesselAccess, vidParamAllows } from './access';
import { FakeFeed } from './feed';
import { refuse, requireObject, type Router } from './http';
import type { FakeCloudState } from './state';
import { verifyEmulatorToken } from './tokens';

export function mountFeed(server: Server, router: Router, state: FakeCloudState, opts: { control?: boolean } = {}): FakeFeed {
  const feed = new FakeFeed({
    docs: state.docs,
    verifyToken: async (token) => {
      const check = verifyEmulatorToken(token, state.projectId, state.now());
      if (!check.ok) return null;
      if (check.token.email) state.emails.set(check.token.uid, check.token.email.toLowerCase());
      return check.token.uid;
    },
    canSee: (uid, path, params) =>
      mayRead(state.docs, path, uid, state.emails.get(uid) ?? null, state.now()) && vidParamAllows(state.docs, path, params),
    canSubscribe: (uid, topic, params) => {
      if (topic.startsWith('vessel:')) return vesselAccess(state.docs.get(`vehicles/${topic.slice(7)}`), uid).member;
      if (topic.startsWith('thread:')) return mayRead(state.docs, `messageThreads/${topic.slice(7)}`, uid);
      // A visiting vessel's crew holds the marina's topic for its own stays and requests.
      if (topic.startsWith('place:marina:'))
        return mayRead(state.docs, `marinas/${topic.slice(13)}`, uid) || maySubscribeForVessel(state.docs, uid, params);
      if (topic.startsWith('place:dock:')) return mayRead(state.docs, `docks/${topic.slice(11)}`, uid);
      return true;
    },
    now: state.now,
  });
  feed.attach(server);

  router.add('POST', '/api/feed/ctl', ({ user, body }) => feed.controlFrame(user?.uid ?? null, body));
  router.add('POST', '/api/hub/watch', ({ user, body }) => feed.watchLease(user?.uid ?? null, body));
  if (opts.control) addFeedControlRoutes(router, feed);
  return feed;
}

/**
 * POST /__fake/feed with any of: {failNextOpens, failCode, silent, holdReady, keepAliveMs, snapshotParts,
 * partial: {topic: [collections]}, topicErrors: {topic: {code, message} | null},
 * leaseAnswer, newEpoch: topic, topicError: {topic, code, message}, closeAll: {code, reason}}.
 * GET /__fake/feed answers the open connections and the frames received.
 */
function addFeedControlRoutes(router: Router, feed: FakeFeed): void {
  const open = { auth: false };
  const script = feed.script;

  router.add(
    'POST',
    '/__fake/feed',
    ({ body }) => {
      const b = requireObject(body);
      if (typeof b.failNextOpens === 'number') script.failNextOpens = b.failNextOpens;
      if (typeof b.failCode === 'number') script.failCode = b.failCode;
      if (typeof b.silent === 'boolean') script.silent = b.silent;
      if (typeof b.holdReady === 'boolean') script.holdReady = b.holdReady;
      if (typeof b.keepAliveMs === 'number') script.keepAliveMs = b.keepAliveMs;
      if (typeof b.snapshotParts === 'number') script.snapshotParts = b.snapshotParts;
      if (b.leaseAnswer !== undefined) script.leaseAnswer = (b.leaseAnswer as Record<string, unknown> | null) ?? null;
      if (typeof b.partial === 'object' && b.partial !== null) {
        for (const [topic, list] of Object.entries(b.partial as Record<string, unknown>)) {
          if (Array.isArray(list) && list.length > 0) script.partial.set(topic, list.map(String));
          else script.partial.delete(topic);
        }
      }
      if (typeof b.topicErrors === 'object' && b.topicErrors !== null) {
        for (const [topic, err] of Object.entries(b.topicErrors as Record<string, unknown>)) {
          if (typeof err === 'object' && err !== null) {
            const e = err as { code?: unknown; message?: unknown };
            script.topicErrors.set(topic, { code: String(e.code ?? 'internal'), message: String(e.message ?? '') });
          } else {
            script.topicErrors.delete(topic);
          }
        }
      }
      if (typeof b.newEpoch === 'string') feed.newEpoch(b.newEpoch);
      if (typeof b.topicError === 'object' && b.topicError !== null) {
        const e = b.topicError as { topic?: unknown; code?: unknown; message?: unknown };
        if (typeof e.topic !== 'string') throw refuse.badRequest('topicError needs a topic.');
        feed.sendTopicError(e.topic, String(e.code ?? 'internal'), String(e.message ?? ''));
      }
      if (typeof b.closeAll === 'object' && b.closeAll !== null) {
        const c = b.closeAll as { code?: unknown; reason?: unknown };
        feed.closeAll(typeof c.code === 'number' ? c.code : 1000, String(c.reason ?? ''));
      }
      return { json: { ok: true } };
    },
    open,
  );

  router.add('GET', '/__fake/feed', () => ({ json: { connected: feed.connected(), received: feed.received } }), open);
}
