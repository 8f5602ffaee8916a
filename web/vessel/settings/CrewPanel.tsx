// The crew panel of the Settings screen: who has access to the active vessel, the
// invitations sent and still pending, and the form that invites someone with a role.

import { useCallback, useEffect, useMemo, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import {
  cancelInvite,
  cannotDoLine,
  createInvite,
  effectiveInviteStatus,
  ensureOwnerMember,
  listSentInvites,
  removeMember,
  roleLabel,
  standingOnVessel,
  transferOwnership,
  type Invite,
  type MemberCallOptions,
} from '../../core/members';
import { SignInScreen } from '../../core/signin/SignInScreen';
import { DEMO_READ_ONLY_TEXT } from '../../core/store/demoAccount';
import { ROLE_CHOICES, type Role } from '../../core/store/vehicleCapabilities';
import {
  CREW_TEXTS,
  administeredVessels,
  invitationMessage,
  memberActions,
  memberLine,
  shownMembers,
  transferQuestion,
  vesselNameOf,
  type CloudVesselLike,
  type ShownMember,
} from './crewView';
import { messageOf } from '../../core/base/guards';

export interface CrewPanelProps {
  user: { uid: string; email: string | null } | null;
  activeVid: string;
  /** The active vessel's local name (`lt_vessel_name`). */
  localName: string;
  /** The active vessel's cloud document; null when the vessel is not in the cloud. */
  activeDoc: DocumentData | null;
  cloudVessels: readonly CloudVesselLike[];
  cloud?: CloudCallOptions;
  now?: () => number;
  copyText?: (text: string) => Promise<void>;
  /** Drawn in place when "Log into your account" is pressed (default: the sign-in screen). */
  renderSignIn?: (onCancel: () => void) => React.ReactNode;
}

const defaultCopy = (text: string) => navigator.clipboard.writeText(text);

export function CrewPanel(props: CrewPanelProps) {
  const { user, activeVid, localName, activeDoc, cloudVessels, cloud } = props;
  const now = props.now ?? Date.now;
  const [signingIn, setSigningIn] = useState(false);

  if (!user) {
    if (signingIn) {
      const cancel = () => setSigningIn(false);
      return <>{props.renderSignIn ? props.renderSignIn(cancel) : <SignInScreen onCancel={cancel} />}</>;
    }
    return (
      <div className="glass-card crew-panel">
        <div style={{ fontSize: '2rem' }}>👥</div>
        <h3>{CREW_TEXTS.signedOutTitle}</h3>
        <p className="note">{CREW_TEXTS.signedOutBody}</p>
        <button type="button" className="btn-primary" onClick={() => setSigningIn(true)}>
          Log into your account
        </button>
      </div>
    );
  }
  return <SignedInCrewPanel {...props} user={user} activeVid={activeVid} localName={localName} activeDoc={activeDoc} cloudVessels={cloudVessels} cloud={cloud} now={now} />;
}

function SignedInCrewPanel(props: CrewPanelProps & { user: { uid: string; email: string | null }; now: () => number }) {
  const { user, activeVid, localName, activeDoc, cloudVessels, cloud, now } = props;
  const copyText = props.copyText ?? defaultCopy;
  const calls: MemberCallOptions = useMemo(() => ({ user, cloud }), [user, cloud]);
  const standing = standingOnVessel(activeDoc, user.uid);
  const isDemo = activeVid === DEMO_VEHICLE_ID;
  const name = vesselNameOf(activeDoc, localName, 'this vessel');
  const administered = useMemo(() => administeredVessels(cloudVessels, user.uid), [cloudVessels, user.uid]);
  const administeredKey = administered.join(',');

  const [email, setEmail] = useState('');
  const [role, setRole] = useState<Role>('monitor');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<{ address: string; message: string } | null>(null);
  const [sent, setSent] = useState<Invite[]>([]);
  const [confirming, setConfirming] = useState<ShownMember | null>(null);

  const reloadSent = useCallback(async () => {
    const lists = await Promise.all(administered.map((vid) => listSentInvites(vid, calls).catch(() => [] as Invite[])));
    setSent(lists.flat());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [administeredKey, calls]);

  useEffect(() => {
    void reloadSent();
  }, [reloadSent]);

  useEffect(() => {
    if (activeDoc && standing.administers && !isDemo) void ensureOwnerMember(activeVid, calls).catch(() => undefined);
    // Once per vessel opened; the document's later changes need not record it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeVid, standing.administers, isDemo, calls]);

  async function run(op: () => Promise<unknown>, fallback: string, done?: string) {
    setBusy(true);
    setLine(null);
    try {
      await op();
      if (done) setLine(done);
    } catch (e) {
      setLine(messageOf(e, fallback));
    } finally {
      setBusy(false);
    }
  }

  async function invite() {
    if (isDemo) return setLine(DEMO_READ_ONLY_TEXT);
    if (!standing.administers) return setLine(CREW_TEXTS.notAdminCreate);
    const address = email.trim().toLowerCase();
    const vesselName = vesselNameOf(activeDoc, localName, 'Vehicle');
    setBusy(true);
    setLine(null);
    try {
      await createInvite({ vid: activeVid, vehicleName: vesselName, email: address, role }, calls);
      setEmail('');
      setSentTo({ address, message: invitationMessage(address, vesselName, role) });
      setLine(CREW_TEXTS.created);
      await reloadSent();
    } catch (e) {
      setLine(messageOf(e, CREW_TEXTS.createFailed));
    } finally {
      setBusy(false);
    }
  }

  const choice = ROLE_CHOICES.find((c) => c.value === role) ?? ROLE_CHOICES[0];
  const members = activeDoc ? shownMembers(activeDoc, user, standing) : [];
  const pendingSent = sent.filter((i) => i.vehicleId === activeVid && effectiveInviteStatus(i, now()) === 'pending');

  return (
    <div className="glass-card crew-panel">
      <h3>Crew Sharing</h3>
      {!isDemo && !activeDoc && <p className="note">{CREW_TEXTS.notSynced}</p>}
      {!isDemo && activeDoc && !standing.administers && <p className="note">{CREW_TEXTS.notAdmin}</p>}

      <div className="form-row">
        <label className="form-label" htmlFor="crew-email">
          Crew Member’s Email
        </label>
        <input
          id="crew-email"
          className="form-input"
          type="email"
          placeholder="crew@example.com"
          value={email}
          disabled={busy}
          onChange={(e) => setEmail(e.target.value)}
        />
      </div>
      <div className="form-row">
        <label className="form-label" htmlFor="crew-role">
          Privilege Level
        </label>
        <select id="crew-role" className="form-input" value={role} disabled={busy} onChange={(e) => setRole(e.target.value as Role)}>
          {ROLE_CHOICES.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
        <p className="form-hint">{choice.description}</p>
        <p className="form-hint">{cannotDoLine(role)}</p>
      </div>
      <button type="button" className="btn-primary" disabled={busy || email.trim() === ''} onClick={() => void invite()}>
        {busy ? 'Working…' : 'Create Invite'}
      </button>

      {sentTo && (
        <div className="form-row">
          <p className="note">Send this to {sentTo.address} (no email is sent automatically):</p>
          <textarea className="form-input invite-message" readOnly value={sentTo.message} />
          <button
            type="button"
            className="btn-secondary"
            onClick={() =>
              void copyText(sentTo.message).then(
                () => setLine(CREW_TEXTS.copied),
                () => undefined,
              )
            }
          >
            📋 Copy invitation message
          </button>
        </div>
      )}

      {activeDoc && standing.administers && !isDemo && (
        <div>
          <h4>People With Access</h4>
          {members.map((m) => {
            const can = memberActions(m, standing);
            return (
              <div className="member-row" key={m.uid}>
                <span>{memberLine(m)}</span>
                <div className="row-actions">
                  {can.revoke && (
                    <button
                      type="button"
                      className="btn-secondary"
                      disabled={busy}
                      onClick={() => void run(() => removeMember(activeVid, m.uid, calls), CREW_TEXTS.removeFailed)}
                    >
                      Revoke
                    </button>
                  )}
                  {can.makeOwner && (
                    <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirming(m)}>
                      Make owner
                    </button>
                  )}
                </div>
                {confirming?.uid === m.uid && (
                  <div className="row-actions">
                    <span>{transferQuestion(name, m.email)}</span>
                    <button
                      type="button"
                      className="btn-primary"
                      disabled={busy}
                      onClick={() => {
                        setConfirming(null);
                        void run(
                          () => transferOwnership(activeVid, m.uid, m.email, calls),
                          CREW_TEXTS.transferFailed,
                          `Ownership transferred to ${m.email}.`,
                        );
                      }}
                    >
                      Transfer
                    </button>
                    <button type="button" className="btn-secondary" onClick={() => setConfirming(null)}>
                      Cancel
                    </button>
                  </div>
                )}
              </div>
            );
          })}
          {pendingSent.map((i) => (
            <div className="member-row" key={i.id}>
              <span>
                {i.inviteeEmail} — {roleLabel(i.role)} (pending)
              </span>
              <div className="row-actions">
                <button type="button" className="btn-secondary" disabled={busy} onClick={() => void run(() => cancelInvite(i.id, calls).then(reloadSent), 'Failed to cancel')}>
                  Cancel
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
      {line && <p role="status">{line}</p>}
    </div>
  );
}
