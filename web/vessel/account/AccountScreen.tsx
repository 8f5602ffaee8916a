// The Account screen: the user's own account rather than a vessel. Six cards in order:
// the password, the account and its contacts, the vessels shared with the user, data and
// privacy, API tokens, and the danger zone (which the deletion work fills).

import { useEffect, useMemo, useState, type ReactNode } from 'react';

import {
  API_TOKENS_KEY,
  generateApiToken,
  readApiTokens,
  shortToken,
  verifyErrorText,
  withNewToken,
  type ApiToken,
  type VerifyResult,
} from '../../core/account';
import type { PasswordCardOps } from '../../core/account/passwordOps';
import { PASSWORD_TEXTS } from '../../core/account/passwordOps';
import { readContact, NOTIFY_ENDPOINTS_KEY } from '../../core/alerts';
import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { WINDOW_EVENTS, announceSettingsUpdated, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { readKey, writeKey } from '../../core/base/webStorage';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import type { ConfigPatch } from '../../core/configSync/configSyncTxn';
import {
  OwnershipInviteCard,
  acceptInvite,
  declineInvite,
  leaveVessel,
  roleLabel,
  usePendingInvites,
  type Invite,
  type MemberCallOptions,
  type PendingInvitesDeps,
} from '../../core/members';
import { isApplePrivateRelayEmail } from '../../core/signin/appleSignIn';
import { privacyUrl, termsUrl } from '../../core/signin/signinSettings';
import { SignInScreen } from '../../core/signin/SignInScreen';
import { getDemoAccount, isDemoAccountEmail } from '../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap, removeDemoVehicle } from '../../core/store/VehicleManager';
import { ContactField } from './ContactField';
import { sharedWithMe, withMuted, writeMuted } from './sharedWithMe';
import { messageOf } from '../../core/base/guards';

export interface AccountUser {
  uid: string;
  email: string | null;
  providerData: readonly { providerId: string }[];
}

/** What the screen reads and writes besides storage; the real ones come from `useAccountData`. */
export interface AccountData {
  userDoc: DocumentData | null;
  /** `verifiedContacts/<uid>`'s `altEmail`, when one was proven. */
  verifiedAltEmail: string | null;
  vessels: readonly { id: string; data: DocumentData }[];
  updateUserConfig(fields: Record<string, unknown>): Promise<unknown>;
  updateVehicleConfig(vid: string, patch: ConfigPatch): Promise<unknown>;
  verifyStart(channel: 'sms' | 'whatsapp' | 'altEmail', address?: string): Promise<VerifyResult>;
  verifyConfirm(channel: 'sms' | 'whatsapp' | 'altEmail', code: string): Promise<VerifyResult>;
  /** Re-points this member's messaging destinations; answers the vessels that failed. */
  moveMessaging(messaging: 'sms' | 'whatsapp'): Promise<string[]>;
  signOut(): Promise<void>;
  openWindow(url: string): void;
  mobileApp: boolean;
  password: PasswordCardOps;
  calls: MemberCallOptions;
  inviteDeps?: Partial<PendingInvitesDeps>;
}

export interface AccountScreenProps {
  user: AccountUser | null;
  data: AccountData;
  /** The account deletion card; absent until deletion is offered. */
  dangerZone?: ReactNode;
  /** Drawn in place of the sign-in screen (tests). */
  renderSignIn?: (onCancel: () => void) => ReactNode;
}

export const ACCOUNT_TEXTS = Object.freeze({
  signedOut:
    'Sign in to Quaybright to enable remote monitoring, cloud synchronization of your settings, and push notifications when you are away from the local network.',
  contactIntro: "Used to reach you with alerts. Shared with the boats you're a member of, not with anyone else.",
  relayHint:
    'You signed in with a hidden address, so invitations sent to your real one cannot reach you. Add it here and we will send a code to confirm it — then friends can share a vessel with you using the address they already know.',
  altHint: 'Friends can now invite you using this address.',
  demoNote: 'Demo — no text message is sent.',
  footer:
    'We text this number a one-time verification code, then only the alerts you turn on. Message frequency varies. Message and data rates may apply. Reply STOP to cancel or HELP for help.',
  crewIntro:
    "Boats other people have shared with you. Mute stops a vessel's alerts reaching you but keeps your access; Leave gives the access up, and you'd need a fresh invite to get it back. To share one of your OWN vessels, open it from Manage Vessel and use its Crew Sharing tab.",
  linkBroken: "Couldn't open the invitation from your email. Try the link again, or ask for a new one.",
  loadFailed: "Couldn't load invitations.",
  noInvites: 'No pending invitations. When someone shares a vessel with you, it appears here to accept.',
  noShared: 'No vessels are shared with you yet.',
  privacy: 'Manage your data and export GDPR reports via our secure web portal.',
  tokensIntro:
    "Create a token for an external integration. Copy it now — store it in your integration's config.",
});

const demoLast4 = (n: string) => n.replace(/\D/g, '').slice(-4);

export function AccountScreen({ user, data, dangerZone, renderSignIn }: AccountScreenProps) {
  const [signingIn, setSigningIn] = useState(false);
  if (!user) {
    if (signingIn) {
      const cancel = () => setSigningIn(false);
      return <>{renderSignIn ? renderSignIn(cancel) : <SignInScreen onCancel={cancel} />}</>;
    }
    return (
      <div className="account-screen">
        <div className="glass-card">
          <h3>Account Information</h3>
          <p className="note">{ACCOUNT_TEXTS.signedOut}</p>
          <button type="button" className="btn-primary" onClick={() => setSigningIn(true)}>
            Log into your account
          </button>
        </div>
      </div>
    );
  }
  const isDemo = isDemoAccountEmail(user.email);
  return (
    <div className="account-screen">
      <PasswordCard user={user} isDemo={isDemo} ops={data.password} />
      <AccountInfoCard user={user} isDemo={isDemo} data={data} />
      <CrewSharingCard user={user} data={data} />
      <div className="glass-card">
        <h3>Data &amp; privacy</h3>
        <p className="note">{ACCOUNT_TEXTS.privacy}</p>
        <button type="button" className="btn-secondary" onClick={() => data.openWindow(privacyUrl({ mobileApp: data.mobileApp }))}>
          Privacy Portal
        </button>
      </div>
      <ApiTokensCard />
      {!isDemo && dangerZone}
    </div>
  );
}

function PasswordCard({ user, isDemo, ops }: { user: AccountUser; isDemo: boolean; ops: PasswordCardOps }) {
  const hasPassword = user.providerData.some((p) => p.providerId === 'password');
  const [open, setOpen] = useState(false);
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);

  if (isDemo) {
    return (
      <div className="glass-card">
        <h3>Password</h3>
        <p className="note">{PASSWORD_TEXTS.demo}</p>
      </div>
    );
  }
  async function submit() {
    setBusy(true);
    setLine(null);
    const r = hasPassword
      ? await ops.change({ currentPassword: current, newPassword: next, confirmPassword: confirm })
      : await ops.add(next, confirm);
    setBusy(false);
    if (!r.ok) return setLine(r.error);
    setLine(hasPassword ? PASSWORD_TEXTS.changed : PASSWORD_TEXTS.added);
    setOpen(false);
    setCurrent('');
    setNext('');
    setConfirm('');
  }
  return (
    <div className="glass-card">
      <h3>Password</h3>
      <p className="note">{hasPassword ? PASSWORD_TEXTS.changeIntro : PASSWORD_TEXTS.addIntro}</p>
      {!open && (
        <button type="button" className="btn-secondary" onClick={() => setOpen(true)}>
          {hasPassword ? 'Change password' : 'Add a password'}
        </button>
      )}
      {open && (
        <div className="form-row">
          {hasPassword && (
            <input className="form-input" type="password" placeholder="Current password" aria-label="Current password" value={current} onChange={(e) => setCurrent(e.target.value)} />
          )}
          <input className="form-input" type="password" placeholder="New password (min 6)" aria-label="New password (min 6)" value={next} onChange={(e) => setNext(e.target.value)} />
          <input
            className="form-input"
            type="password"
            placeholder={hasPassword ? 'Confirm new password' : 'Confirm password'}
            aria-label={hasPassword ? 'Confirm new password' : 'Confirm password'}
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
          <div className="row-actions">
            <button
              type="button"
              className="btn-primary"
              disabled={busy || next.length < 6 || (hasPassword && current === '')}
              onClick={() => void submit()}
            >
              {busy ? 'Saving…' : hasPassword ? 'Update password' : 'Set password'}
            </button>
            <button type="button" className="btn-secondary" onClick={() => setOpen(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {line && <p className="form-hint">{line}</p>}
    </div>
  );
}

function AccountInfoCard({ user, isDemo, data }: { user: AccountUser; isDemo: boolean; data: AccountData }) {
  const contact = readContact(user.uid, user.email, data.userDoc?.contact);
  const raw = (data.userDoc?.contact ?? {}) as { altEmail?: unknown; verified?: { altEmail?: unknown } };
  const altEmail = typeof raw.altEmail === 'string' && raw.altEmail !== '' ? raw.altEmail : null;
  const verifiedAlt = data.verifiedAltEmail?.trim().toLowerCase() ?? null;
  const altVerified = !!altEmail && verifiedAlt === altEmail.trim().toLowerCase();
  const relay = isApplePrivateRelayEmail(user.email);
  const hasPassword = user.providerData.some((p) => p.providerId === 'password');
  const [demoMobile, setDemoMobile] = useState<string | null>(() => getDemoAccount().mobile || null);
  const [demoVerified, setDemoVerified] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [changingChannel, setChangingChannel] = useState(false);
  const [newPassword, setNewPassword] = useState('');
  const [settingPassword, setSettingPassword] = useState(false);
  const [passwordLine, setPasswordLine] = useState<string | null>(null);

  const mobile = isDemo ? demoMobile : contact.mobile;
  const saveContact = async (fields: Record<string, unknown>) => {
    try {
      await data.updateUserConfig({ contact: fields });
    } catch (e) {
      throw new Error(messageOf(e, 'Could not save.'));
    }
  };

  async function changeChannel(messaging: 'sms' | 'whatsapp') {
    setLine(null);
    try {
      await data.updateUserConfig({ contact: { messaging } });
      setChangingChannel(false);
    } catch (e) {
      return setLine(messageOf(e, 'Could not save.'));
    }
    const failed = await data.moveMessaging(messaging);
    if (failed.length > 0) {
      setLine(`Couldn't update your alerts on ${failed.length} ${failed.length === 1 ? 'vessel' : 'vessels'} — it will be retried next time the app opens.`);
    }
  }

  async function setPassword() {
    setSettingPassword(true);
    const r = await data.password.setViaCloud(verifiedAlt ?? '', newPassword);
    setSettingPassword(false);
    setPasswordLine(r.ok ? PASSWORD_TEXTS.setViaCloud : r.error || PASSWORD_TEXTS.setFailed);
  }

  return (
    <div className="glass-card">
      <h3>Account Information</h3>
      <div className="row-actions">
        <span>Email: {isDemo ? 'Demo Account' : user.email}</span>
        <button type="button" className="btn-secondary" onClick={() => void data.signOut()}>
          Sign Out
        </button>
      </div>
      <h4>Contact details</h4>
      <p className="note">{ACCOUNT_TEXTS.contactIntro}</p>
      <ContactField
        label="Mobile number"
        kind="phone"
        value={mobile}
        placeholder="555 123 4567"
        verified={isDemo ? demoVerified : contact.mobileVerified}
        verifiable
        save={async (value) => {
          if (isDemo) {
            setDemoMobile(value);
            return setDemoVerified(false);
          }
          await saveContact({ mobile: value });
        }}
        sendCode={async () =>
          isDemo
            ? { ok: true, reached: true, sentTo: `•••• ${demoLast4(mobile ?? '')}` }
            : data.verifyStart(contact.messaging)
        }
        confirmCode={async (code) => {
          if (!isDemo) return data.verifyConfirm(contact.messaging, code);
          // The demo's number lives only on this screen: any code proves it.
          setDemoVerified(true);
          return { ok: true, reached: true };
        }}
        errorText={(code) => verifyErrorText(code)}
      />
      {isDemo && <p className="form-hint">{ACCOUNT_TEXTS.demoNote}</p>}
      {!isDemo && (relay || altEmail || verifiedAlt) && (
        <>
          <ContactField
            label="Email address friends can find you by"
            kind="email"
            value={altEmail}
            placeholder="you@example.com"
            verified={altVerified}
            verifiable
            save={(value) => saveContact({ altEmail: value === null ? null : value.trim().toLowerCase() })}
            sendCode={() => data.verifyStart('altEmail', altEmail ?? '')}
            confirmCode={(code) => data.verifyConfirm('altEmail', code)}
            errorText={(code) => verifyErrorText(code)}
          />
          <p className="form-hint">{relay && !verifiedAlt ? ACCOUNT_TEXTS.relayHint : ACCOUNT_TEXTS.altHint}</p>
        </>
      )}
      {!isDemo && relay && verifiedAlt && !hasPassword && (
        <div className="form-row">
          <h4>Password sign-in</h4>
          <p className="note">
            {`You signed in with Apple, so this account has no password. Set one and you can also sign in with ${verifiedAlt} and a password — on any device, without Apple.`}
          </p>
          <input
            className="form-input"
            type="password"
            placeholder="At least 6 characters"
            aria-label="New password"
            value={newPassword}
            onChange={(e) => setNewPassword(e.target.value)}
          />
          <button type="button" className="btn-primary" disabled={settingPassword || newPassword.length < 6} onClick={() => void setPassword()}>
            {settingPassword ? '…' : 'Set password'}
          </button>
          {passwordLine && <p className="form-hint">{passwordLine}</p>}
        </div>
      )}
      <h4>Send messages by</h4>
      {contact.mobileVerified && !changingChannel ? (
        <div className="row-actions">
          <span>{contact.messaging === 'whatsapp' ? 'WhatsApp' : 'SMS (text message)'}</span>
          <button type="button" className="btn-secondary" onClick={() => setChangingChannel(true)}>
            Change
          </button>
        </div>
      ) : (
        <select
          className="form-input"
          aria-label="Send messages by"
          value={contact.messaging}
          disabled={isDemo}
          onChange={(e) => void changeChannel(e.target.value === 'whatsapp' ? 'whatsapp' : 'sms')}
        >
          <option value="sms">SMS (text message)</option>
          <option value="whatsapp">WhatsApp</option>
        </select>
      )}
      <p className="form-hint">
        {contact.messaging === 'whatsapp'
          ? 'Alerts go to this number on WhatsApp. Changing this asks you to verify the number again.'
          : 'Alerts are sent as text messages. Changing this asks you to verify the number again.'}
      </p>
      {line && <p className="form-hint">{line}</p>}
      <p className="form-hint">
        {ACCOUNT_TEXTS.footer}{' '}
        <a href={privacyUrl({ mobileApp: data.mobileApp })} target="_blank" rel="noreferrer">
          Privacy Policy
        </a>{' '}
        <a href={termsUrl({ mobileApp: data.mobileApp })} target="_blank" rel="noreferrer">
          Terms
        </a>
      </p>
    </div>
  );
}

function useLocalVesselIds(): string[] {
  const [ids, setIds] = useState(() => Object.keys(getVehiclesMap()));
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setIds(Object.keys(getVehiclesMap()))), []);
  return ids;
}

function CrewSharingCard({ user, data }: { user: AccountUser; data: AccountData }) {
  const { invites, error, linkError } = usePendingInvites(user.email, data.inviteDeps);
  const localIds = useLocalVesselIds();
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const [leaving, setLeaving] = useState<{ vid: string; name: string } | null>(null);
  const shared = useMemo(() => sharedWithMe(data.vessels, user.uid), [data.vessels, user.uid]);
  const hasDemo = localIds.includes(DEMO_VEHICLE_ID);

  async function run(op: () => Promise<unknown>, done: string, fallback: string) {
    setBusy(true);
    setLine(null);
    try {
      await op();
      setLine(done);
    } catch (e) {
      setLine(messageOf(e, fallback));
    } finally {
      setBusy(false);
    }
  }

  async function mute(vid: string, name: string, on: boolean) {
    await run(
      async () => {
        const { doc } = await writeMuted(vid, user.uid, on, data.updateVehicleConfig);
        if (vid === getActiveVehicleId()) {
          // The same change made to this device's list, which may hold edits not pushed yet.
          const local = readKey(NOTIFY_ENDPOINTS_KEY) ?? '';
          writeKey(NOTIFY_ENDPOINTS_KEY, withMuted({ ...doc, [NOTIFY_ENDPOINTS_KEY]: local }, user.uid, on));
          announceSettingsUpdated({ fromSync: true });
        }
      },
      on ? `${name} muted — its alerts won't reach you.` : `${name}’s alerts will reach you again.`,
      on ? 'Failed to mute' : 'Failed to turn alerts on',
    );
  }

  const relay = isApplePrivateRelayEmail(user.email);
  const verifiedAlt = data.verifiedAltEmail;
  const nothing = shared.length === 0 && !hasDemo;

  return (
    <div className="glass-card">
      <h3>Crew Sharing</h3>
      <p className="note">{ACCOUNT_TEXTS.crewIntro}</p>
      <h4>Pending invitations</h4>
      {linkError && <p className="form-hint">{ACCOUNT_TEXTS.linkBroken}</p>}
      {error && <p className="form-hint">{ACCOUNT_TEXTS.loadFailed}</p>}
      {!error && invites.length === 0 && <p className="form-hint">{ACCOUNT_TEXTS.noInvites}</p>}
      {invites.map((invite: Invite) =>
        invite.kind === 'ownership' ? (
          <OwnershipInviteCard
            key={invite.id}
            invite={invite}
            calls={data.calls}
            busy={busy}
            setBusy={setBusy}
            onDone={setLine}
            onError={setLine}
            decline={(i) => void run(() => declineInvite(i.id, data.calls), 'Invitation declined.', 'Failed to decline')}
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
                onClick={() => void run(() => acceptInvite(invite, data.calls), `You've joined ${invite.vehicleName}.`, 'Failed to accept')}
              >
                Accept
              </button>
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                onClick={() => void run(() => declineInvite(invite.id, data.calls), 'Invitation declined.', 'Failed to decline')}
              >
                Decline
              </button>
            </div>
          </div>
        ),
      )}
      <h4>Shared with me</h4>
      {hasDemo && (
        <div className="member-row">
          <span>🎬 Demo Vessel — Demo (read-only)</span>
          <div className="row-actions">
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setLeaving({ vid: DEMO_VEHICLE_ID, name: 'Demo Vessel' })}>
              Leave
            </button>
          </div>
        </div>
      )}
      {shared.map((v) => (
        <div className="member-row" key={v.vid}>
          <span>
            {v.name} — {v.role}
            {/* No categories on this member's push destination: muted, or never chosen (a
                member's default destination starts with none), so say what holds either way. */}
            {v.muted ? ' · 🔇 no push alerts' : ''}
          </span>
          <div className="row-actions">
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => void mute(v.vid, v.name, !v.muted)}>
              {v.muted ? 'Turn alerts on' : 'Mute'}
            </button>
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => setLeaving({ vid: v.vid, name: v.name })}>
              Leave
            </button>
          </div>
        </div>
      ))}
      {leaving && (
        <div className="row-actions">
          <span>{`Leave "${leaving.name}"? You'll lose access to it until its owner invites you again.`}</span>
          <button
            type="button"
            className="btn-primary"
            disabled={busy}
            onClick={() => {
              const { vid, name } = leaving;
              setLeaving(null);
              if (vid === DEMO_VEHICLE_ID) {
                removeDemoVehicle();
                setLine('Demo vessel removed.');
              } else {
                void run(() => leaveVessel(vid, data.calls), `You've left ${name}.`, 'Failed to leave');
              }
            }}
          >
            Leave
          </button>
          <button type="button" className="btn-secondary" onClick={() => setLeaving(null)}>
            Cancel
          </button>
        </div>
      )}
      {nothing && <p className="form-hint">{ACCOUNT_TEXTS.noShared}</p>}
      {nothing && invites.length === 0 &&
        (relay && !verifiedAlt ? (
          <p className="form-hint">
            You signed in with a hidden email address, so an invitation sent to your real one cannot reach this account. Add an address friends
            can find you by in{' '}
            <a href="#account" onClick={(e) => (e.preventDefault(), raiseWindowEvent(WINDOW_EVENTS.navigateView, 'account'))}>
              Account details
            </a>
            , or ask the owner to invite {user.email}.
          </p>
        ) : (
          <p className="form-hint">
            {`Invitations are sent to this account's email address, so ask the vessel's owner to invite ${verifiedAlt || user.email || 'your account email'}.`}
          </p>
        ))}
      {line && <p role="status">{line}</p>}
    </div>
  );
}

function readTokens(): ApiToken[] {
  return readApiTokens(readKey(API_TOKENS_KEY));
}

/** The tokens of the active vessel; a new one is shown in full until the screen is left. */
function ApiTokensCard() {
  const [tokens, setTokens] = useState(readTokens);
  const [label, setLabel] = useState('');
  const [fresh, setFresh] = useState<string | null>(null);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setTokens(readTokens())), []);

  function store(list: ApiToken[]) {
    writeKey(API_TOKENS_KEY, JSON.stringify(list));
    setTokens(list);
    announceSettingsUpdated();
  }
  function generate() {
    const token = generateApiToken();
    store(withNewToken(readTokens(), token, label, Date.now()));
    setFresh(token);
    setLabel('');
  }

  return (
    <div className="glass-card">
      <h3>Integrations &amp; API tokens</h3>
      <p className="note">{ACCOUNT_TEXTS.tokensIntro}</p>
      {tokens.map((t) => (
        <div className="token-row" key={t.token}>
          <span>{t.label || 'Untitled'}</span>
          <code>{t.token === fresh ? t.token : shortToken(t.token)}</code>
          <div className="row-actions">
            <button type="button" className="btn-secondary" onClick={() => store(readTokens().filter((x) => x.token !== t.token))}>
              Revoke
            </button>
          </div>
        </div>
      ))}
      <div className="row-actions">
        <input
          className="form-input"
          placeholder="Label (e.g. Home Assistant)"
          aria-label="Token label"
          value={label}
          onChange={(e) => setLabel(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') generate();
          }}
        />
        <button type="button" className="btn-primary" onClick={generate}>
          Generate
        </button>
      </div>
    </div>
  );
}
