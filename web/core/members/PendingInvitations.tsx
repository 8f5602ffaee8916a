// The invitations waiting for the signed-in account, on the first screen of someone without
// a vessel: an ordinary invitation with "Accept" and "Decline", and a marina's hand-over of
// a boat with its sharing question.

import { useState } from 'react';

import {
  acceptInvite,
  acceptOwnershipInvite,
  declineInvite,
  type MemberCallOptions,
} from './memberCalls';
import { isOwnershipInvite, marinaOf, roleLabel, type Invite } from './memberDocs';
import { usePendingInvites, type PendingInvitesDeps } from './usePendingInvites';
import { messageOf } from '../base/guards';

export const INVITATION_TEXTS = Object.freeze({
  heading: "You've been invited aboard",
  loadError: "Couldn't load your invitations. If someone invited you, try again in a moment.",
  acceptFailed: 'Failed to accept',
  declineFailed: 'Failed to decline',
  chooseFirst: 'Choose Yes or No to accept.',
  ownershipNote:
    "When you accept, the boat becomes yours: you are its owner, and the marina's staff no longer have access to it.",
});

export const keepSharingQuestion = (marina: string) => `Keep sharing this boat's alarms with ${marina}?`;
export const deviceHealthLabel = (marina: string) => `Share device health with ${marina}`;
export const deviceHealthNote = (marina: string) =>
  `${marina} staff will see each device's name and type, whether it's online and when it was last seen, its battery level and its signal strength. They won't see any readings or your house battery voltage.`;
export const nowOwnText = (name: string) => `You now own ${name}.`;

export interface OwnershipInviteCardProps {
  invite: Invite;
  calls: MemberCallOptions;
  /** Disables the card's buttons while another call runs. */
  busy: boolean;
  setBusy(busy: boolean): void;
  onDone(message: string): void;
  onError(message: string): void;
  decline(invite: Invite): void;
}

/** A marina hands a boat to its owner: the sharing question must be answered before "Accept". */
export function OwnershipInviteCard({ invite, calls, busy, setBusy, onDone, onError, decline }: OwnershipInviteCardProps) {
  const marina = marinaOf(invite);
  const [share, setShare] = useState<boolean | null>(null);
  const [health, setHealth] = useState(false);

  async function accept() {
    if (share === null) return;
    setBusy(true);
    try {
      await acceptOwnershipInvite(invite, { shareWithMarina: share, shareDeviceHealth: share && health }, calls);
      onDone(nowOwnText(invite.vehicleName));
    } catch (e) {
      onError(messageOf(e, INVITATION_TEXTS.acceptFailed));
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="invite-card">
      <div className="invite-title">{invite.vehicleName} — Ownership transfer</div>
      <div className="form-hint">
        {invite.invitedByEmail ? `from ${marina} (${invite.invitedByEmail})` : `from ${marina}`}
      </div>
      <p className="note">{INVITATION_TEXTS.ownershipNote}</p>
      <div className="invite-actions">
        <span>{keepSharingQuestion(marina)}</span>
        <button type="button" className={share === true ? 'btn-primary' : 'btn-secondary'} disabled={busy} onClick={() => setShare(true)}>
          Yes
        </button>
        <button type="button" className={share === false ? 'btn-primary' : 'btn-secondary'} disabled={busy} onClick={() => setShare(false)}>
          No
        </button>
      </div>
      {share === true && (
        <label className="form-label">
          <input type="checkbox" checked={health} disabled={busy} onChange={(e) => setHealth(e.target.checked)} />
          {deviceHealthLabel(marina)}
          <span className="note">{deviceHealthNote(marina)}</span>
        </label>
      )}
      {share === null && <p className="note">{INVITATION_TEXTS.chooseFirst}</p>}
      <div className="invite-actions">
        <button type="button" className="btn-primary" disabled={busy || share === null} onClick={() => void accept()}>
          Accept
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => decline(invite)}>
          Decline
        </button>
      </div>
    </div>
  );
}

export interface PendingInvitationsProps {
  user: { uid: string; email: string | null } | null;
  /** Replaces the feed, session storage and address (tests). */
  deps?: Partial<PendingInvitesDeps>;
  cloud?: MemberCallOptions['cloud'];
}

export function PendingInvitations({ user, deps, cloud }: PendingInvitationsProps) {
  const { invites, error, linkError } = usePendingInvites(user?.email ?? null, deps);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const calls: MemberCallOptions = { user: user ? { uid: user.uid, email: user.email } : null, cloud };

  if (!user || !user.email) return null;
  const failed = error !== null || linkError !== null;
  if (!failed && invites.length === 0 && !message) return null;

  async function run(op: () => Promise<unknown>, fallback: string, done?: string) {
    setBusy(true);
    setMessage(null);
    try {
      await op();
      if (done) setMessage(done);
    } catch (e) {
      setMessage(messageOf(e, fallback));
    } finally {
      setBusy(false);
    }
  }
  const decline = (invite: Invite) => void run(() => declineInvite(invite.id, calls), INVITATION_TEXTS.declineFailed);

  return (
    <div className="glass-card pending-invitations">
      <h3>{INVITATION_TEXTS.heading}</h3>
      {failed && <p role="alert">{INVITATION_TEXTS.loadError}</p>}
      {invites.map((invite) =>
        isOwnershipInvite(invite) ? (
          <OwnershipInviteCard
            key={invite.id}
            invite={invite}
            calls={calls}
            busy={busy}
            setBusy={setBusy}
            onDone={setMessage}
            onError={setMessage}
            decline={decline}
          />
        ) : (
          <div className="invite-card" key={invite.id}>
            <div className="invite-title">
              {invite.vehicleName} — {roleLabel(invite.role)}
            </div>
            <div className="form-hint">from {invite.invitedByEmail}</div>
            <div className="invite-actions">
              <button
                type="button"
                className="btn-primary"
                disabled={busy}
                onClick={() => void run(() => acceptInvite(invite, calls), INVITATION_TEXTS.acceptFailed)}
              >
                Accept
              </button>
              <button type="button" className="btn-secondary" disabled={busy} onClick={() => decline(invite)}>
                Decline
              </button>
            </div>
          </div>
        ),
      )}
      {message && <p role="status">{message}</p>}
    </div>
  );
}
