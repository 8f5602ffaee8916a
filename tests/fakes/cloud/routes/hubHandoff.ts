// The cloud's side of the hub sign-in hand-off. A hub registers the origin its copy of the
// page is served from (a test calls `registerHub`); a member signed in at the online app
// creates a hand-off for a state and that origin, and allows it with the confirm code the
// hub's copy shows (the first three bytes of the state's SHA-256); the hub's copy then
// redeems the one-time code, bound to its state, for a custom sign-in token of the member.
// Custom tokens are unsigned (`alg: none`), which the identity emulator accepts.

import { createHash, randomBytes } from 'node:crypto';

import { unsignedCustomToken } from '../../customToken';
import { vesselAccess } from '../access';
import { CloudError, refuse, requireObject, requireText, type RequestContext, type Router } from '../http';
import type { FakeCloudState } from '../state';

export interface HandoffRecord {
  code: string;
  state: string;
  returnOrigin: string;
  vid: string;
  /** Who created it (only they may allow it). */
  uid: string;
  approvedUid: string | null;
}

export type HandoffStep = 'create' | 'approve';

const STATE = /^[A-Za-z0-9_-]{22,128}$/;

/** The confirm code of a state as both screens show it: "ABC-123". */
export function confirmCodeOf(state: string): string {
  const hex = createHash('sha256').update(state, 'utf8').digest('hex').slice(0, 6).toUpperCase();
  return `${hex.slice(0, 3)}-${hex.slice(3)}`;
}

function bareOrigin(text: string): string | null {
  try {
    const url = new URL(text);
    return url.origin === text.replace(/\/$/, '') ? url.origin : null;
  } catch {
    return null;
  }
}

export class FakeCloudHubHandoff {
  /** origin → the hub behind it. */
  readonly hubs = new Map<string, { vid: string; hubName: string | null }>();
  /** code → the hand-off. */
  readonly handoffs = new Map<string, HandoffRecord>();
  /** What `sameNetwork` answers (null: unknown). */
  sameNetwork: boolean | null = null;
  /** A step refuses with `reauth_required` when the token's sign-in is older than this. */
  readonly maxAuthAgeS: Partial<Record<HandoffStep, number>> = {};
  /** Fields laid over every create answer (a cloud that answers another form). */
  createAnswerPatch: Record<string, unknown> = {};
  /** A cloud from before the hand-off: every call is an unknown path. */
  outdated = false;
  /** Custom tokens issued, in order. */
  readonly issued: { uid: string; token: string }[] = [];

  constructor(private readonly projectId: string) {}

  registerHub(origin: string, vid: string, hubName: string | null = null): void {
    this.hubs.set(origin, { vid, hubName });
  }

  customTokenFor(uid: string, nowMs: number): string {
    return unsignedCustomToken(this.projectId, uid, nowMs);
  }
}

export function addHubHandoffRoutes(router: Router, state: FakeCloudState): FakeCloudHubHandoff {
  const fake = new FakeCloudHubHandoff(state.projectId);

  const notThere = (path: string) => refuse.noSuchPath(path);
  const requireFreshSignIn = (ctx: RequestContext, step: HandoffStep) => {
    const maxAge = fake.maxAuthAgeS[step];
    if (maxAge === undefined) return;
    const authTime = ctx.user!.claims.auth_time;
    const ageS = state.now() / 1000 - (typeof authTime === 'number' ? authTime : 0);
    if (ageS > maxAge) {
      throw new CloudError(401, 'reauth_required', 'Confirm it’s you, then try again.', { reason: 'reauth_required' });
    }
  };

  router.add('POST', '/api/auth/hub-handoff', (ctx) => {
    if (fake.outdated) throw notThere(ctx.path);
    const body = requireObject(ctx.body);
    const st = requireText(body.state, 'state', 200);
    if (!STATE.test(st)) throw refuse.badRequest('The field state has the wrong form.', { field: 'state' });
    const origin = bareOrigin(requireText(body.return, 'return', 200));
    const hub = origin === null ? undefined : fake.hubs.get(origin);
    if (origin === null || !hub) throw refuse.badRequest('That address is not a hub this cloud knows.', { field: 'return' });
    requireFreshSignIn(ctx, 'create');

    const uid = ctx.user!.uid;
    const vessel = state.docs.get(`vehicles/${hub.vid}`);
    const access = vesselAccess(vessel, uid);
    const code = randomBytes(32).toString('base64url');
    fake.handoffs.set(code, { code, state: st, returnOrigin: origin, vid: hub.vid, uid, approvedUid: null });
    const vesselName = typeof vessel?.lt_vessel_name === 'string' ? vessel.lt_vessel_name : null;
    return {
      json: {
        code,
        returnOrigin: origin,
        host: new URL(origin).host,
        vesselName,
        hubName: hub.hubName,
        sameNetwork: fake.sameNetwork,
        callerIsOwner: access.owner,
        callerRole: access.role,
        ...fake.createAnswerPatch,
      },
    };
  });

  router.add('POST', '/api/auth/hub-handoff/approve', (ctx) => {
    if (fake.outdated) throw notThere(ctx.path);
    const body = requireObject(ctx.body);
    const code = requireText(body.code, 'code', 100);
    const record = fake.handoffs.get(code);
    if (!record || record.uid !== ctx.user!.uid || record.approvedUid !== null) {
      throw new CloudError(410, 'handoff_gone', 'This sign-in request has expired. Start again from the hub.');
    }
    if (body.allow !== true) {
      fake.handoffs.delete(code);
      return { json: { ok: true } };
    }
    requireFreshSignIn(ctx, 'approve');
    if (body.confirmCode !== confirmCodeOf(record.state)) {
      fake.handoffs.delete(code);
      throw new CloudError(400, 'confirm_code_mismatch', 'That code doesn’t match the one on your hub. Start again from the hub.', {
        reason: 'confirm_code_mismatch',
      });
    }
    record.approvedUid = ctx.user!.uid;
    return { json: { ok: true } };
  });

  router.add(
    'POST',
    '/api/auth/hub-handoff/redeem',
    (ctx) => {
      if (fake.outdated) throw notThere(ctx.path);
      const body = requireObject(ctx.body);
      const code = requireText(body.code, 'code', 100);
      const st = requireText(body.state, 'state', 200);
      const record = fake.handoffs.get(code);
      if (!record || record.state !== st || record.approvedUid === null) {
        throw new CloudError(400, 'handoff_invalid', 'This sign-in link is not valid. Start again.');
      }
      fake.handoffs.delete(code);
      const token = fake.customTokenFor(record.approvedUid, state.now());
      fake.issued.push({ uid: record.approvedUid, token });
      return { json: { customToken: token } };
    },
    { auth: false },
  );

  return fake;
}
