// Valve usage history: the page rolls up a valve's hourly litres and event log month by
// month (PUT /api/history/rollup) into vehicles/{vid}/history/{valve}_{YYYY-MM}, which it
// reads back through the read call, and can delete them all (POST
// /api/history/rollup/reset). Members may roll up; a reset needs `change_settings`.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

const MONTH = /^\d{4}-\d{2}$/;
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export const historyDocId = (deviceId: string, month: string) => `${deviceId.replace(/\//g, '_')}_${month}`;

function member(state: FakeCloudState, vid: string, uid: string, capability?: string): void {
  const access = vesselAccess(state.docs.get(`vehicles/${vid}`), uid);
  if (!access.member) throw refuse.denied();
  if (capability && !access.can(capability)) throw refuse.role();
}

export function addHistoryRoutes(router: Router, state: FakeCloudState): void {
  router.add('PUT', '/api/history/rollup', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const deviceId = requireText(b.deviceId, 'deviceId', 200);
    const month = requireText(b.month, 'month', 7);
    if (!MONTH.test(month)) throw refuse.badRequest('The field month must be YYYY-MM.', { field: 'month' });
    if (!isRecord(b.usageL)) throw refuse.badRequest('The field usageL must be an object.', { field: 'usageL' });
    member(state, vid, user!.uid);
    const path = `vehicles/${vid}/history/${historyDocId(deviceId, month)}`;
    const previous = state.docs.get(path) ?? {};
    const usageL: Record<string, number> = isRecord(previous.usageL) ? { ...(previous.usageL as Record<string, number>) } : {};
    for (const [hour, litres] of Object.entries(b.usageL)) {
      if (!hour.startsWith(month) || typeof litres !== 'number' || !Number.isFinite(litres)) continue;
      usageL[hour] = Math.max(usageL[hour] ?? 0, litres);
    }
    const events = { ...(isRecord(previous.events) ? previous.events : {}), ...(isRecord(b.events) ? b.events : {}) };
    state.docs.set(path, { vid, deviceId, month, usageL, events });
    return { json: { ok: true } };
  });

  router.add('POST', '/api/history/rollup/reset', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const deviceId = requireText(b.deviceId, 'deviceId', 200);
    member(state, vid, user!.uid, 'change_settings');
    const prefix = `vehicles/${vid}/history/${historyDocId(deviceId, '')}`;
    const doomed = state.docs.paths().filter((p) => p.startsWith(prefix) && MONTH.test(p.slice(prefix.length)));
    for (const p of doomed) state.docs.delete(p);
    return { json: { ok: true, cloudDocsDeleted: doomed.length } };
  });
}
