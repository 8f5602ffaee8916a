// The notifications tab's destination panels: whether this device syncs them ("Notification
// cloud sync"), the member's own destinations ("My notifications") and everybody else's
// ("Additional notifications"). The settings screen places them; the lists are the active
// vessel's `sh_notify_endpoints`.

import { useEffect, useState } from 'react';

import {
  ALERT_CATEGORIES,
  ALL_CATEGORY_KEYS,
  CALL_DELAYS_MIN,
  CHANNEL_INFO,
  DEFAULT_CALL_DELAY_MIN,
  MANUAL_CHANNELS,
  addNotifyEndpoint,
  askConsentForEndpoint,
  ensureOwnPushEndpoint,
  findOwnEndpoint,
  goLocalOnly,
  heldContact,
  isNotifSyncOn,
  isOwnRowOn,
  isVesselManager,
  keepThisDevicesNotifications,
  localNotificationValues,
  markEndpointVerified,
  othersEndpoints,
  ownRowSummary,
  publishEndpoint,
  readNotifShadow,
  removeNotifyEndpoint,
  setEndpointCallDelay,
  setOwnChannel,
  shadowDiffers,
  startsWithAllCategories,
  subscribeContact,
  summarizeNotifications,
  toggleEndpointCategory,
  toggleOwnCategory,
  useCloudNotifications,
  type AccountContact,
  type Channel,
  type ListAnswer,
  type NotifyEndpoint,
  type OwnRow,
} from '../core/alerts';
import { readKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../core/base/windowEvents';
import { isMobileApp } from '../core/cloud/cloudEnvironment';
import { requestConsent, verifyConfirm, verifyStart, type VerifyResult } from '../core/signin/verifyContact';
import { privacyUrl, termsUrl } from '../core/signin/signinSettings';
import { isDemoAccountEmail } from '../core/store/demoAccount';
import { getActiveVehicleId } from '../core/store/VehicleManager';
import { useRereadOn } from './hooks';
import { useEndpoints } from './useEndpoints';

const vesselName = () => readKey('lt_vessel_name') || 'this vessel';

// ---- Notification cloud sync ---------------------------------------------------------------

export function NotificationSyncPanel() {
  useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  const [choosing, setChoosing] = useState(false);
  const on = isNotifSyncOn();
  const name = vesselName();

  const turnOn = () => {
    if (shadowDiffers(getActiveVehicleId())) setChoosing(true);
    else keepThisDevicesNotifications();
  };
  const local = summarizeNotifications(localNotificationValues());
  const shadow = readNotifShadow(getActiveVehicleId());
  const cloud = shadow ? summarizeNotifications({ ...localNotificationValues(), ...shadow }) : null;

  return (
    <section className="glass-card" aria-label="Notification cloud sync">
      <h3>Notification cloud sync</h3>
      <p className="form-hint">
        Should the settings below — who gets alerted, and the offline-alert timings — be shared with your other devices through the
        cloud? Alarms on this device (sound, volume, repeat) are always local either way.
      </p>
      <label>
        <input type="radio" name="notif-sync" checked={on} onChange={turnOn} /> Sync with the cloud
        <span className="form-hint"> Change them on any device and every device follows. This is the default.</span>
      </label>
      <label>
        <input type="radio" name="notif-sync" checked={!on} onChange={() => goLocalOnly()} /> Local only
        <span className="form-hint">
          {' '}
          Nothing set below leaves this device, and a change made on another device is set aside instead of applied here. Turning sync
          back on asks which version to keep.
        </span>
      </label>
      {!on && <p>{`Local only — these settings apply to ${name} on this device alone.`}</p>}
      {choosing && !on && cloud && (
        <div role="dialog" aria-label="Two versions to choose from">
          <h4>Two versions to choose from</h4>
          <p>{`${name}'s notification settings changed elsewhere while this device was local only. Turning sync on keeps one version and discards the other.`}</p>
          <div className="notif-versions">
            <div>
              <strong>This device</strong> <span className="form-hint">What you see below now.</span>
              <ul>{[local.destinations, local.hub, local.device].map((t) => <li key={t}>{t}</li>)}</ul>
            </div>
            <div>
              <strong>The cloud</strong> <span className="form-hint">Set aside while you were local only.</span>
              <ul>{[cloud.destinations, cloud.hub, cloud.device].map((t) => <li key={t}>{t}</li>)}</ul>
            </div>
          </div>
          <button type="button" className="btn-secondary" onClick={() => setChoosing(false)}>
            Stay local only
          </button>
          <button type="button" className="btn-secondary" onClick={() => (useCloudNotifications(), setChoosing(false))}>
            Use the cloud version
          </button>
          <button type="button" className="btn-primary" onClick={() => (keepThisDevicesNotifications(), setChoosing(false))}>
            Keep this device's, overwrite the cloud
          </button>
          <p className="form-hint">
            {`Overwriting replaces the cloud copy on every device you're signed in on. Your answer covers all of your vehicles; the comparison above is ${name}'s.`}
          </p>
        </div>
      )}
    </section>
  );
}

// ---- Category lists ------------------------------------------------------------------------

function CategoryList({
  name,
  selected,
  editable,
  onToggle,
}: {
  name: string;
  selected: readonly string[];
  editable: boolean;
  onToggle(key: string, on: boolean): void;
}) {
  return (
    <ul className="category-list" aria-label={`Categories for ${name}`}>
      {ALERT_CATEGORIES.map((c) => (
        <li key={c.key}>
          <label>
            <input type="checkbox" disabled={!editable} checked={selected.includes(c.key)} onChange={(e) => onToggle(c.key, e.target.checked)} />{' '}
            {c.label}
          </label>
          <span className="form-hint"> {c.description}</span>
        </li>
      ))}
    </ul>
  );
}

// ---- My notifications ------------------------------------------------------------------------

export interface PanelUser {
  uid: string;
  email: string | null;
}

export interface MyNotificationsPanelProps {
  user: PanelUser | null;
  /** The account's contact details (default: as the user document last handed them). */
  contact?: AccountContact | null;
  /** Push permission is denied on this phone (mobile builds). */
  pushDenied?: { explanation: string; ios: boolean; openSettings?: () => void } | null;
}

function useHeldContact(given: AccountContact | null | undefined): AccountContact | null {
  const [held, setHeld] = useState(heldContact);
  useEffect(() => subscribeContact(setHeld), []);
  return given !== undefined ? given : held;
}

export function MyNotificationsPanel({ user, contact: given, pushDenied = null }: MyNotificationsPanelProps) {
  const [list, update] = useEndpoints();
  const contact = useHeldContact(given);
  const [open, setOpen] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const uid = user?.uid ?? '';

  // The member's own push destination is made the first time the screen knows who they are.
  useEffect(() => {
    if (!uid) return;
    update((current) => ensureOwnPushEndpoint(current, uid, startsWithAllCategories()) ?? current, { announce: false });
  }, [uid, update]);

  const messaging = contact?.messaging ?? 'sms';
  const rows: { row: OwnRow; title: string; line: string; missing: string }[] = [
    {
      row: { uid, channel: 'push', address: uid || null, verified: true },
      title: CHANNEL_INFO.push.label,
      line: 'This device and any others you sign in on',
      missing: 'Sign in to use this',
    },
    {
      row: { uid, channel: 'email', address: user?.email ?? null, verified: true },
      title: CHANNEL_INFO.email.label,
      line: user?.email ?? '',
      missing: 'No email address on your account',
    },
    {
      row: { uid, channel: messaging, address: contact?.mobile ?? null, verified: contact?.mobileVerified ?? false },
      title: messaging === 'whatsapp' ? 'WhatsApp' : 'SMS',
      line: contact?.mobile ? `${contact.mobile} · ${messaging === 'whatsapp' ? 'WhatsApp' : 'SMS'}` : '',
      missing: 'Add a mobile number in Account details',
    },
  ];

  const apply = (change: (current: NotifyEndpoint[]) => ListAnswer) => setError(update(change).error);
  const mobile = isMobileApp();
  const anyMissing = !user?.email || !contact?.mobile;

  return (
    <section className="glass-card" aria-label="My notifications">
      <h3>My notifications</h3>
      {rows.map(({ row, title, line, missing }) => {
        const own = uid ? findOwnEndpoint(list, uid, row.channel) : undefined;
        const on = isOwnRowOn(own);
        const key = row.channel;
        return (
          <div key={key} className="status-row own-row">
            <div>
              <span className="status-row-name">{`${CHANNEL_INFO[row.channel].icon} ${title}`}</span>
              <div className="form-hint">{row.address ? line : missing}</div>
              {on && (
                <button type="button" className="btn-secondary" onClick={() => setOpen(open === key ? null : key)}>
                  {ownRowSummary(own)}
                </button>
              )}
              {on && own && !own.verified && (
                <span className="status-chip" title="This number hasn't confirmed yet — it won't receive alerts until it does.">
                  Awaiting confirmation
                </span>
              )}
              {row.channel === 'sms' && (
                <p className="form-hint">
                  By turning on SMS you agree to receive automated alert texts from Quaybright at your verified number. Message frequency
                  varies. Message and data rates may apply. Reply STOP to cancel or HELP for help.{' '}
                  <a href={privacyUrl({ mobileApp: mobile })} target="_blank" rel="noopener noreferrer">
                    Privacy Policy
                  </a>{' '}
                  <a href={termsUrl({ mobileApp: mobile })} target="_blank" rel="noopener noreferrer">
                    Terms
                  </a>
                </p>
              )}
              {row.channel === 'push' && pushDenied && (
                <p className="form-hint">
                  {pushDenied.explanation}{' '}
                  {pushDenied.ios && (
                    <button type="button" className="btn-secondary" onClick={pushDenied.openSettings}>
                      ⚙️ Open iOS Settings
                    </button>
                  )}
                </p>
              )}
            </div>
            <input
              type="checkbox"
              role="switch"
              aria-label={title}
              checked={on}
              disabled={!row.address}
              onChange={(e) => {
                const on = e.target.checked;
                apply((current) => setOwnChannel(current, row, on));
                if (on) setOpen(key);
              }}
            />
            {open === key && on && (
              <CategoryList name={title} selected={own?.categories ?? []} editable onToggle={(c, v) => apply((current) => toggleOwnCategory(current, row, c, v))} />
            )}
          </div>
        );
      })}
      {anyMissing && (
        <p className="form-hint">
          <button type="button" className="btn-secondary" onClick={() => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'account')}>
            Account details
          </button>{' '}
          is where you add your mobile number and choose SMS or WhatsApp.
        </p>
      )}
      {error && <p role="alert">{error}</p>}
    </section>
  );
}

// ---- Additional notifications ----------------------------------------------------------------

export interface VerifyCalls {
  start(address: string): Promise<VerifyResult>;
  confirm(code: string): Promise<VerifyResult>;
  consent(vid: string, address: string): Promise<VerifyResult>;
  /** Gets the stored list holding a new destination into the cloud; answers the failure's sentence, or null. */
  publish(vid: string, endpoint: NotifyEndpoint): Promise<string | null>;
}

const pageVerifyCalls: VerifyCalls = {
  start: (address) => verifyStart('voice', address),
  confirm: (code) => verifyConfirm('voice', code),
  consent: (vid, address) => requestConsent(vid, address),
  publish: (vid, endpoint) => publishEndpoint(vid, endpoint),
};

export interface AdditionalNotificationsPanelProps {
  user: PanelUser | null;
  manager?: boolean;
  calls?: VerifyCalls;
}

function VoiceVerify({ e, uid, demo, calls, onVerified }: { e: NotifyEndpoint; uid: string; demo: boolean; calls: VerifyCalls; onVerified(): void }) {
  const [state, setState] = useState<'idle' | 'sending' | 'sent' | 'checking'>('idle');
  const [note, setNote] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const send = async () => {
    if (demo) {
      setNote('Demo — no call is placed.');
      setState('sent');
      return;
    }
    setState('sending');
    const r = await calls.start(e.address);
    if (!r.ok) {
      setNote(r.error || 'Could not send a code.');
      setState('idle');
      return;
    }
    setNote(`Calling ${typeof r.sentTo === 'string' ? r.sentTo : e.address} with your code.`);
    setState('sent');
  };
  const confirm = async () => {
    if (demo) return onVerified();
    setState('checking');
    const r = await calls.confirm(code);
    if (!r.ok) {
      setNote(r.error);
      setState('sent');
      return;
    }
    onVerified();
  };
  void uid;
  return (
    <div className="voice-verify">
      {state === 'idle' && (
        <button type="button" className="btn-secondary" onClick={() => void send()}>
          Verify by call
        </button>
      )}
      {note && <p role="status">{note}</p>}
      {(state === 'sent' || state === 'checking') && (
        <>
          <input className="form-input" placeholder="6-digit code" aria-label="6-digit code" value={code} onChange={(ev) => setCode(ev.target.value)} />
          <button type="button" className="btn-primary" disabled={state === 'checking'} onClick={() => void confirm()}>
            {state === 'checking' ? 'Checking…' : 'Confirm'}
          </button>
          <button type="button" className="btn-secondary" onClick={() => void send()}>
            Resend
          </button>
        </>
      )}
    </div>
  );
}

export function AdditionalNotificationsPanel({ user, manager = isVesselManager(), calls = pageVerifyCalls }: AdditionalNotificationsPanelProps) {
  const [list, update] = useEndpoints();
  const uid = user?.uid ?? '';
  const demo = isDemoAccountEmail(user?.email);
  const [open, setOpen] = useState<string | null>(null);
  const [channel, setChannel] = useState<Channel>('email');
  const [address, setAddress] = useState('');
  const [label, setLabel] = useState('');
  const [delay, setDelay] = useState(DEFAULT_CALL_DELAY_MIN);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [verifiedHere, setVerifiedHere] = useState<Set<string>>(() => new Set());
  const [asking, setAsking] = useState<string | null>(null);

  const shown = othersEndpoints(list, uid).filter((e) => e.channel !== 'webhook');
  const hasVoice = list.some((e) => e.channel === 'voice');

  const add = async () => {
    let added: NotifyEndpoint | null = null;
    const answer = update((current) => {
      const a = addNotifyEndpoint(current, { channel, address, label, ...(channel === 'voice' ? { callDelayMin: delay } : {}) });
      if (!a.error) added = a.endpoints[a.endpoints.length - 1];
      return a;
    });
    setNote(null);
    setError(answer.error);
    if (answer.error || !added) return;
    const made: NotifyEndpoint = added;
    setAddress('');
    setLabel('');
    if (made.channel === 'email') {
      const vid = getActiveVehicleId();
      setNote(
        await askConsentForEndpoint(vid, made, calls),
      );
    }
  };

  // An unverified e-mail receives nothing: its confirmation may be asked for again (the
  // first request may have failed, or the mail gone astray).
  const askAgain = async (e: NotifyEndpoint) => {
    setAsking(e.id);
    setError(null);
    setNote(null);
    try {
      setNote(await askConsentForEndpoint(getActiveVehicleId(), e, calls, true));
    } finally {
      setAsking(null);
    }
  };

  return (
    <section className="glass-card" aria-label="Additional notifications">
      <h3>Additional notifications</h3>
      {shown.length === 0 && <p>Nobody else yet.</p>}
      <ul>
        {shown.map((e) => {
          const name = e.label || e.address;
          const editable = manager;
          const verified = e.verified || verifiedHere.has(e.id);
          return (
            <li key={e.id} className="status-row">
              <span>{`${CHANNEL_INFO[e.channel].icon} ${name}`}</span>{' '}
              <span className="form-hint">
                {CHANNEL_INFO[e.channel].label}
                {e.label ? (e.channel === 'push' ? ' · this account' : ` · ${e.address}`) : ''}
              </span>
              {!verified && (
                <span className="status-chip" title="This destination receives nothing until it is verified.">
                  Unverified
                </span>
              )}
              {verified && verifiedHere.has(e.id) && <span className="status-chip">✓ Verified</span>}
              {manager && e.channel === 'email' && !verified && (
                <button type="button" className="btn-secondary" disabled={asking !== null} onClick={() => void askAgain(e)}>
                  {asking === e.id ? 'Sending…' : 'Send the confirmation again'}
                </button>
              )}
              <button type="button" className="btn-secondary" onClick={() => setOpen(open === e.id ? null : e.id)}>
                {e.categories.length === 0 ? 'Nothing selected' : `${e.categories.length} selected`}
              </button>
              {manager && (
                <button type="button" className="btn-secondary" aria-label={`Remove ${name}`} onClick={() => update((current) => removeNotifyEndpoint(current, e.id))}>
                  ×
                </button>
              )}
              {manager && e.channel === 'voice' && (
                <label>
                  Call after{' '}
                  <select value={e.callDelayMin ?? DEFAULT_CALL_DELAY_MIN} onChange={(ev) => {
                    const minutes = Number(ev.target.value);
                    update((current) => setEndpointCallDelay(current, e.id, minutes));
                  }}>
                    {CALL_DELAYS_MIN.map((m) => (
                      <option key={m} value={m}>{`${m} min`}</option>
                    ))}
                  </select>
                </label>
              )}
              {manager && e.channel === 'voice' && !verified && (!e.memberUid || e.memberUid === uid) && (
                <VoiceVerify
                  e={e}
                  uid={uid}
                  demo={demo}
                  calls={calls}
                  onVerified={() => {
                    setVerifiedHere((s) => new Set(s).add(e.id));
                    if (!demo) update((current) => markEndpointVerified(current, e.id, uid));
                  }}
                />
              )}
              {open === e.id && (
                <CategoryList name={name} selected={e.categories} editable={editable} onToggle={(c, v) => update((current) => toggleEndpointCategory(current, e.id, c, v))} />
              )}
            </li>
          );
        })}
      </ul>
      {manager ? (
        <form
          className="add-destination"
          onSubmit={(ev) => {
            ev.preventDefault();
            void add();
          }}
        >
          <select aria-label="Channel" value={channel} onChange={(ev) => setChannel(ev.target.value as Channel)}>
            {MANUAL_CHANNELS.map((c) => (
              <option key={c} value={c}>
                {CHANNEL_INFO[c].label}
              </option>
            ))}
          </select>
          {channel === 'voice' && hasVoice && <p className="form-hint">This boat already has a voice call destination.</p>}
          <input className="form-input" aria-label="Address" placeholder={CHANNEL_INFO[channel].placeholder} value={address} onChange={(ev) => setAddress(ev.target.value)} />
          {channel === 'voice' && (
            <label>
              Call after{' '}
              <select value={delay} onChange={(ev) => setDelay(Number(ev.target.value))}>
                {CALL_DELAYS_MIN.map((m) => (
                  <option key={m} value={m}>{`${m} min`}</option>
                ))}
              </select>
            </label>
          )}
          <input className="form-input" aria-label="Name" placeholder="Name (optional) — e.g. Mom" value={label} onChange={(ev) => setLabel(ev.target.value)} />
          <button type="submit" className="btn-primary" disabled={channel === 'voice' && hasVoice}>
            Add
          </button>
          {error && <p role="alert">{error}</p>}
          {note && <p role="status">{note}</p>}
        </form>
      ) : (
        <p className="form-hint">
          You can see who gets alerted, but only the boat's owner or a full admin can change this list. Your own notifications are yours to
          set, above.
        </p>
      )}
    </section>
  );
}

export const CATEGORY_COUNT = ALL_CATEGORY_KEYS.length;
