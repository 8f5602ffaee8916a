// The vessel secret store: the shared LAN-device password (/api/devicepw) and the router
// settings snapshots (/api/routerbackup). Reading needs `view_secrets`; storing the device
// password needs `change_secrets`, storing a snapshot `view_secrets` (only members who
// may see the secrets ever hold one). A vessel that exists only on the page so far (its
// cloud create is still pending) belongs to whoever stored its first secret.

import { vesselAccess } from '../access';
import { refuse, requireObject, requireText, type Router } from '../http';
import type { FakeCloudState } from '../state';

const MAX_BACKUP_CHARS = 512 * 1024;

function requireVesselCapability(state: FakeCloudState, vid: string, uid: string, capability: string, claim: boolean) {
  const vessel = state.docs.get(`vehicles/${vid}`);
  if (vessel) {
    const access = vesselAccess(vessel, uid);
    if (!access.member) throw refuse.denied();
    if (!access.can(capability)) throw refuse.role();
    return;
  }
  const secrets = state.secrets.get(vid);
  if (secrets?.claimedBy === uid) return;
  if (claim && secrets?.claimedBy === undefined) {
    state.secretsOf(vid).claimedBy = uid;
    return;
  }
  throw refuse.denied();
}

export function addSecretRoutes(router: Router, state: FakeCloudState): void {
  router.add('GET', '/api/devicepw', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 200);
    requireVesselCapability(state, vid, user!.uid, 'view_secrets', false);
    return { json: { password: state.secrets.get(vid)?.devicePassword ?? null } };
  });

  router.add('POST', '/api/devicepw', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const password = requireText(b.password, 'password', 128);
    requireVesselCapability(state, vid, user!.uid, 'change_secrets', true);
    state.secretsOf(vid).devicePassword = password;
    return { json: { ok: true } };
  });

  router.add('GET', '/api/routerbackup', ({ query, user }) => {
    const vid = requireText(query.get('vid'), 'vid', 200);
    requireVesselCapability(state, vid, user!.uid, 'view_secrets', false);
    const backups = Object.fromEntries(state.secrets.get(vid)?.routerBackups ?? []);
    return { json: { backups } };
  });

  router.add('POST', '/api/routerbackup', ({ body, user }) => {
    const b = requireObject(body);
    const vid = requireText(b.vid, 'vid', 200);
    const deviceId = requireText(b.deviceId, 'deviceId', 200);
    if (typeof b.backup !== 'string' || b.backup === '' || b.backup.length > MAX_BACKUP_CHARS) {
      throw refuse.badRequest('The field backup must be the snapshot as JSON text.', { field: 'backup' });
    }
    requireVesselCapability(state, vid, user!.uid, 'view_secrets', true);
    state.secretsOf(vid).routerBackups.set(deviceId, b.backup);
    return { json: { ok: true } };
  });
}
