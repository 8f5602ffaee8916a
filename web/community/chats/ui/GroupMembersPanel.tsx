// A group's members: each member vessel with its role, the moderator and removal actions the
// user's vessel may take by the group's role table, the vessels invited and not yet joined,
// inviting a friend vessel, and leaving. One call at a time; its outcome shows below.

import { useEffect, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { inviteToGroup, leaveGroup, removeFromGroup, setGroupModerator } from '../messagingCalls';
import { listFriendVessels } from '../../friends/friendCalls';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { ROLE_LABELS, groupRole, mayChangeModerator, mayRemove, type Thread } from '../chatRecords';

type Line = { ok: boolean; text: string } | null;

export function GroupMembersPanel({ thread, vid, onLeft }: { thread: Thread; vid: string | null; onLeft?: () => void }) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const [confirmRemove, setConfirmRemove] = useState<string | null>(null);
  const [confirmLeave, setConfirmLeave] = useState(false);
  const [friends, setFriends] = useState<{ vehicleId: string; vehicleName: string }[] | null>(null);
  const demo = vid === DEMO_VEHICLE_ID;

  useEffect(() => {
    let live = true;
    listFriendVessels()
      .then((f) => live && setFriends(f))
      .catch(() => live && setFriends([]));
    return () => {
      live = false;
    };
  }, [thread.id]);

  const nameOf = (v: string) => thread.names[v] || v;
  const run = async (call: () => Promise<{ ok: boolean }>, success: string, failure: string, after?: () => void) => {
    if (busy || !vid) return;
    setBusy(true);
    try {
      const r = await call();
      setLine(r.ok ? { ok: true, text: success } : { ok: false, text: failure });
      if (r.ok) after?.();
    } catch {
      setLine({ ok: false, text: failure });
    } finally {
      setBusy(false);
    }
  };

  const taken = new Set([...(vid ? [vid] : []), ...thread.vehicleIds, ...thread.invitedVids]);
  const candidates = (friends ?? []).filter((f) => !taken.has(f.vehicleId));
  const owner = groupRole(thread, vid) === 'owner';

  return (
    <div className="chat-members" data-testid="group-members">
      <h4>Members</h4>
      <p className="note">A group is made of vessels — everyone with crew access to each boat is in the conversation.</p>
      {thread.vehicleIds.map((v) => {
        const isModerator = groupRole(thread, v) === 'moderator';
        return (
          <div key={v} className="community-row">
            <span>{`🛥 ${nameOf(v)}${v === vid ? ' · your vessel' : ''}${ROLE_LABELS[groupRole(thread, v)]}`}</span>
            {vid && mayChangeModerator(thread, vid, v) && (
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                onClick={() =>
                  void run(
                    () => setGroupModerator(vid, thread.id, v, !isModerator),
                    isModerator ? `${nameOf(v)} is no longer a moderator.` : `${nameOf(v)} is now a moderator.`,
                    'Could not change that.',
                  )
                }
              >
                {isModerator ? 'Remove as moderator' : 'Make moderator'}
              </button>
            )}
            {vid && mayRemove(thread, vid, v) && (
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                title={confirmRemove === v ? 'They stop seeing this group. Their messages stay.' : undefined}
                onClick={() => {
                  if (confirmRemove !== v) {
                    setConfirmRemove(v);
                    return;
                  }
                  setConfirmRemove(null);
                  void run(() => removeFromGroup(vid, thread.id, v), `${nameOf(v)} was removed. Their messages stay.`, 'Could not remove that vessel.');
                }}
              >
                {confirmRemove === v ? `Remove ${nameOf(v)}?` : 'Remove'}
              </button>
            )}
          </div>
        );
      })}
      {thread.invitedVids.length > 0 && (
        <>
          <h4>Invited</h4>
          {thread.invitedVids.map((v) => (
            <div key={v} className="community-row">
              <span>{`🛥 ${nameOf(v)} · waiting`}</span>
              {vid && mayRemove(thread, vid, v) && (
                <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run(() => removeFromGroup(vid, thread.id, v), 'Invitation withdrawn.', 'Could not withdraw that.')}>
                  Withdraw
                </button>
              )}
            </div>
          ))}
        </>
      )}
      <h4>Invite a vessel</h4>
      {demo ? (
        <DemoSocialNote />
      ) : (
        <>
          <p className="note">They join only if they accept — and once they do, they can read everything already in this group, not just what comes next.</p>
          {friends !== null && candidates.length === 0 && <p className="note">Every vessel you are friends with is already here or already invited.</p>}
          {candidates.map((f) => {
            const name = f.vehicleName || f.vehicleId;
            return (
              <div key={f.vehicleId} className="community-row">
                <span>{`🛥 ${name}`}</span>
                <button
                  type="button"
                  className="btn-secondary"
                  disabled={busy}
                  onClick={() => void run(() => inviteToGroup(vid!, thread.id, f.vehicleId), `Invited ${name}. They will see it in their Messages.`, 'Could not invite that vessel.')}
                >
                  Invite
                </button>
              </div>
            );
          })}
        </>
      )}
      {confirmLeave ? (
        <div className="chat-leave" role="group" aria-label="Leave group">
          <p>{`You will stop seeing this group. The messages you have already sent stay in it for everyone else.${owner ? ' You are the owner; the group carries on without one until it empties.' : ''}`}</p>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirmLeave(false)}>
            Cancel
          </button>
          <button
            type="button"
            className="btn-danger-glow"
            disabled={busy}
            onClick={() => void run(() => leaveGroup(vid!, thread.id), '', 'Could not leave the group.', () => onLeft?.())}
          >
            Leave
          </button>
        </div>
      ) : (
        !demo &&
        vid && (
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirmLeave(true)}>
            Leave group
          </button>
        )
      )}
      {line && line.text && (
        <p role="status" className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
    </div>
  );
}
