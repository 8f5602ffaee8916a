// The vessel's remembered Wi-Fi network in the cloud's credential custody (/api/wificred):
// reading, storing and forgetting it all need `view_secrets` on the vessel (the owner and
// co-owners); anyone else is refused.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

export function addWifiCredRoutes(router: Router, state: FakeCloudState): void {
  const networks = new Map<string, { ssid: string; password: string }>();
  const allowed = (vid: string, uid: string) => {
    const access = vesselAccess(state.docs.get(`vehicles/${vid}`), uid);
    if (!access.member) throw refuse.denied();
    if (!access.can('view_secrets')) throw refuse.role();
  };

  router.add('GET', '/api/wificred', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 200);
    allowed(vid, user!.uid);
    const n = networks.get(vid);
    return { json: n ? { ssid: n.ssid, password: n.password } : { ssid: null, password: null } };
  });

  router.add('POST', '/api/wificred', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const ssid = requireText(b.ssid, 'ssid', 64);
    const password = typeof b.password === 'string' ? b.password : '';
    allowed(vid, user!.uid);
    networks.set(vid, { ssid, password });
    return { json: { ok: true } };
  });

  router.add('DELETE', '/api/wificred', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 200);
    allowed(vid, user!.uid);
    networks.delete(vid);
    return { json: { ok: true } };
  });
}
