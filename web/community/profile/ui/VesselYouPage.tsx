// The "You" page for one of the user's own vessels: who can see it, how it appears, who may
// message it, its photo, its status page and its private pairing code. Each card has its
// own outcome line; every control waits while any call runs; after each success the
// profile is read again.

import { useCallback, useEffect, useRef, useState, type ChangeEvent } from 'react';

import {
  fetchVesselCard,
  fetchVesselProfile,
  requestVesselPairingCode,
  saveDmOptIn,
  saveVesselProfile,
  setDiscovery,
  uploadVesselPhoto,
} from '../vesselCalls';
import { PHOTO_ACCEPT, resizePhoto } from '../photoResize';
import {
  RADIUS_MILES_OPTIONS,
  effectiveMessagingPermissions,
  parseRadius,
  type AllowMessagesFrom,
  type MessagingSettings,
  type RadiusMiles,
  type VesselProfile,
  type Visibility,
} from '../profileRecords';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { SOMETHING_WENT_WRONG, type ActionResult, type OutcomeLine as Line } from '../../ui/useCardAction';
import { listVesselBlocks, unblockVessel } from '../../safety/safetyCalls';
import { blockedVesselLabel, type VesselBlock } from '../../safety/blocks';
import { refreshBlockedSet } from '../../safety/blockedSet';
import { BlockedAccountsCard } from '../../safety/ui/BlockedAccountsCard';
import { PairingCodeCard } from './PairingCodeCard';
import { StatusPageCard } from './StatusPageCard';

export const milesLabel = (n: number) => (n === 1 ? '1 mile' : `${n} miles`);

const VISIBILITY_CHOICES: readonly { value: Visibility; label: string; note: string }[] = [
  { value: 'private', label: 'Private', note: 'Not listed on anyone’s map. Friends you share with directly can still see you.' },
  { value: 'radius', label: 'Nearby boats only', note: 'Listed only to people already within your chosen distance. Not findable by name.' },
  { value: 'public', label: 'Public', note: 'Listed to anyone looking, at any distance, and findable by vessel name.' },
];

const MESSAGING_CHOICES: readonly { value: AllowMessagesFrom; label: string; note: string }[] = [
  { value: 'friends', label: 'Friends only', note: 'Vessels you have friended.' },
  { value: 'radius', label: 'Vessels nearby', note: 'Boats within your chosen distance. Both vessels must be listed on the map.' },
  { value: 'anyone', label: 'Anyone on Quaybright', note: 'Any vessel can start a conversation with yours.' },
  { value: 'nobody', label: 'Nobody', note: 'No new vessel conversations at all.' },
];

type Card = 'visibility' | 'appearance' | 'messaging' | 'photo' | 'blocks';

interface Appearance {
  publicName: string;
  messagingName: string;
  vesselType: string;
  loa: string;
  homePort: string;
}

export interface VesselYouPageProps {
  vid: string;
  /** The vessel's local name, prefilled when its public name is empty. */
  vesselName: string;
  /** The account's display name, prefilled when the name in messages is empty. */
  displayName: string;
}

export function VesselYouPage({ vid, vesselName, displayName }: VesselYouPageProps) {
  const [profile, setProfile] = useState<VesselProfile | null>(null);
  const [look, setLook] = useState<Appearance | null>(null);
  const [messaging, setMessaging] = useState<MessagingSettings | null>(null);
  const [allowDm, setAllowDm] = useState(false);
  const [vesselBlocks, setVesselBlocks] = useState<VesselBlock[]>([]);
  // The blocked vessels' public names, by id, as far as their cards could be read.
  const [blockedNames, setBlockedNames] = useState<Readonly<Record<string, string>>>({});
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<Partial<Record<Card, Line>>>({});
  const running = useRef(false);

  const load = useCallback(async () => {
    const [p, blocks] = await Promise.all([fetchVesselProfile(vid), listVesselBlocks(vid)]);
    setVesselBlocks(blocks);
    void Promise.all(blocks.map(async (b) => [b.vid, (await fetchVesselCard(b.vid, vid))?.publicName ?? ''] as const)).then((named) =>
      setBlockedNames(Object.fromEntries(named.filter(([, name]) => name !== ''))),
    );
    setProfile(p);
    setLook({
      publicName: p.publicName || vesselName,
      messagingName: p.messagingName || displayName,
      vesselType: p.vesselType,
      loa: p.loa,
      homePort: p.homePort,
    });
    setMessaging({
      allowFrom: p.allowMessagesFrom,
      radius: p.messagingRadiusMiles,
      disableExternalVessel: p.disableExternalVessel,
      crewOnly: p.messagingCrewOnly,
      allOff: p.messagingAllOff,
    });
    setAllowDm(p.allowDm);
  }, [vid, vesselName, displayName]);

  useEffect(() => {
    setProfile(null);
    void load();
  }, [load]);

  const act = async (card: Card, action: () => Promise<ActionResult>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const result = await action();
      if (result) setLines((l) => ({ ...l, [card]: result }));
      if (result?.ok) await load();
    } catch (e) {
      setLines((l) => ({ ...l, [card]: { ok: false, text: e instanceof Error && e.message ? e.message : SOMETHING_WENT_WRONG } }));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  if (!profile || !look || !messaging) return <p role="status">Loading…</p>;

  const chooseVisibility = (visibility: Visibility, radius: RadiusMiles) =>
    act('visibility', async () => {
      const r = await setDiscovery(vid, visibility, radius);
      if (!r.ok) return { ok: false, text: r.error };
      const text =
        visibility === 'private' ? 'Your vessel is private.' : visibility === 'public' ? 'Your vessel is public.' : `Visible to boats within ${milesLabel(radius)}.`;
      return { ok: true, text };
    });

  const appearanceFields = () => ({
    publicName: look.publicName,
    homePort: look.homePort,
    vesselType: look.vesselType,
    loa: look.loa,
    messagingName: look.messagingName,
  });

  const saveLook = () =>
    act('appearance', async () => {
      const r = await saveVesselProfile(vid, appearanceFields());
      return r.ok ? { ok: true, text: 'Saved.' } : { ok: false, text: r.error };
    });

  const saveMessaging = () =>
    act('messaging', async () => {
      const r = await saveVesselProfile(vid, {
        ...appearanceFields(),
        allowMessagesFrom: messaging.allowFrom,
        messagingRadiusMiles: messaging.radius,
        disableExternalVessel: messaging.disableExternalVessel,
        messagingCrewOnly: messaging.crewOnly,
        messagingAllOff: messaging.allOff,
      });
      if (!r.ok) return { ok: false, text: r.error };
      const dm = await saveDmOptIn(vid, allowDm);
      if (!dm.ok) return { ok: false, text: dm.error || 'Could not save your direct-message setting.' };
      return { ok: true, text: 'Messaging settings saved.' };
    });

  const choosePhoto = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (!file) return;
    void act('photo', async () => {
      const resized = await resizePhoto(file);
      if (!resized.ok) return { ok: false, text: resized.error };
      const r = await uploadVesselPhoto(vid, resized.jpeg);
      return r.ok ? { ok: true, text: 'Photo updated.' } : { ok: false, text: r.error };
    });
  };

  const allowed = effectiveMessagingPermissions(messaging);
  const setField = (k: keyof Appearance) => (e: ChangeEvent<HTMLInputElement>) => setLook({ ...look, [k]: e.target.value });
  const text = (k: keyof Appearance, label: string, max: number, placeholder: string, note?: string) => (
    <label className="form-label">
      {label}
      <input className="form-input" value={look[k]} maxLength={max} placeholder={placeholder} disabled={busy} onChange={setField(k)} />
      {note && <span className="note">{note}</span>}
    </label>
  );

  return (
    <div className="community-page">
      <section className="glass-card community-card" aria-label="Who can see your vessel">
        <h3>Who can see your vessel</h3>
        {VISIBILITY_CHOICES.map((c) => (
          <label key={c.value} className="community-choice">
            <input
              type="radio"
              name="visibility"
              checked={profile.visibility === c.value}
              disabled={busy}
              onChange={() => void chooseVisibility(c.value, profile.radiusMiles)}
            />
            <span>
              <strong>{c.label}</strong> <span className="note">{c.note}</span>
            </span>
          </label>
        ))}
        {profile.visibility === 'radius' && (
          <label className="form-label">
            Visible within
            <select
              className="form-input"
              value={profile.radiusMiles}
              disabled={busy}
              onChange={(e) => void chooseVisibility('radius', parseRadius(Number(e.target.value)))}
            >
              {RADIUS_MILES_OPTIONS.map((n) => (
                <option key={n} value={n}>
                  {milesLabel(n)}
                </option>
              ))}
            </select>
            <span className="note">Measured from your boat. Someone searching a wider area still won’t see you.</span>
          </label>
        )}
        <OutcomeLine line={lines.visibility ?? null} />
      </section>

      <section className="glass-card community-card" aria-label="How you appear">
        <h3>How you appear</h3>
        {text('publicName', 'Vessel’s public name', 40, 'Serenity', 'What people see on the map — and, if you’re public, what they search for.')}
        {text('messagingName', 'Your name in messages', 32, 'Jonathan', 'Yours, not the boat’s — this follows you across every vessel you’re on.')}
        {text('vesselType', 'Vessel type', 40, 'downeast, sloop, trawler…')}
        {text('loa', 'Length overall', 16, '34 ft')}
        {text('homePort', 'Home port', 60, 'Newport, RI')}
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void saveLook()}>
          Save
        </button>
        <OutcomeLine line={lines.appearance ?? null} />
      </section>

      <section className="glass-card community-card" aria-label="Messaging">
        <h3>Messaging</h3>
        <p className="note">
          You message a vessel, not a person — everyone with crew access to either boat can read a vessel conversation. Messages are kept for one year.
        </p>
        <fieldset className={allowed.vesselThreads ? 'community-fieldset' : 'community-fieldset community-dimmed'} disabled={busy || !allowed.vesselThreads}>
          <legend>Who can message this vessel</legend>
          {MESSAGING_CHOICES.map((c) => (
            <label key={c.value} className="community-choice">
              <input
                type="radio"
                name="allowMessagesFrom"
                checked={messaging.allowFrom === c.value}
                onChange={() => setMessaging({ ...messaging, allowFrom: c.value })}
              />
              <span>
                <strong>{c.label}</strong> <span className="note">{c.note}</span>
              </span>
            </label>
          ))}
          {messaging.allowFrom === 'radius' && (
            <label className="form-label">
              Within
              <select
                className="form-input"
                value={messaging.radius}
                onChange={(e) => setMessaging({ ...messaging, radius: parseRadius(Number(e.target.value)) })}
              >
                {RADIUS_MILES_OPTIONS.map((n) => (
                  <option key={n} value={n}>
                    {milesLabel(n)}
                  </option>
                ))}
              </select>
              <span className="note">
                Your distance is what counts, not theirs. Nearby messaging needs both vessels set to Nearby or Public above, and both reporting a position.
              </span>
            </label>
          )}
        </fieldset>
        <Switch
          label="Disable external vessel messaging"
          note="No conversations with other vessels. Groups and direct messages still work."
          on={messaging.disableExternalVessel}
          dimmed={messaging.crewOnly || messaging.allOff}
          disabled={busy}
          set={(on) => setMessaging({ ...messaging, disableExternalVessel: on })}
        />
        <Switch
          label="Disable all but crew messaging"
          note="Only your own crew group. No other vessels, no groups, no direct messages."
          on={messaging.crewOnly}
          dimmed={messaging.allOff}
          disabled={busy}
          set={(on) => setMessaging({ ...messaging, crewOnly: on })}
        />
        <Switch
          label="Disable all messaging"
          note="Nothing at all, your own crew included."
          on={messaging.allOff}
          dimmed={false}
          disabled={busy}
          set={(on) => setMessaging({ ...messaging, allOff: on })}
        />
        <Switch
          label="Allow direct messages to me from friends’ crew"
          note="Your own setting — other crew on this vessel set their own. Someone can only reach you directly after they have messaged your vessel and you have replied to them."
          on={allowDm}
          dimmed={!allowed.directMessages}
          disabled={busy || !allowed.directMessages}
          set={setAllowDm}
        />
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void saveMessaging()}>
          Save messaging settings
        </button>
        <OutcomeLine line={lines.messaging ?? null} />
      </section>

      <BlockedAccountsCard />
      {(vesselBlocks.length > 0 || !!lines.blocks) && (
        <section className="glass-card community-card" aria-label="Blocked vessels">
          <h3>Blocked vessels</h3>
          <p className="note">These vessels — and everyone aboard them — cannot message this boat.</p>
          {vesselBlocks.map((b) => (
            <div key={b.vid} className="community-row">
              <span>{blockedVesselLabel(b.vid, blockedNames[b.vid]) + (b.reported ? ' · reported' : '')}</span>
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                onClick={() =>
                  void act('blocks', async () => {
                    const r = await unblockVessel(vid, b.vid);
                    if (!r.ok) return { ok: false, text: r.error };
                    setVesselBlocks((list) => list.filter((x) => x.vid !== b.vid));
                    void refreshBlockedSet();
                    return { ok: true, text: 'Unblocked.' };
                  })
                }
              >
                Unblock
              </button>
            </div>
          ))}
          <OutcomeLine line={lines.blocks ?? null} />
        </section>
      )}

      <section className="glass-card community-card" aria-label="Vessel photo">
        <h3>Vessel photo</h3>
        <p className="note">
          {profile.hasPhoto ? 'A photo is set.' : 'No photo yet.'} JPEG, PNG or WebP. Resized on your device before it’s sent, so it won’t eat your data allowance.
        </p>
        <input type="file" aria-label="Choose a photo" accept={PHOTO_ACCEPT} disabled={busy} onChange={choosePhoto} />
        <OutcomeLine line={lines.photo ?? null} />
      </section>

      <StatusPageCard vid={vid} />

      <PairingCodeCard
        title="Private pairing code"
        intro="Only Public vessels can be found by name. Give someone this code and they can send you a friend request — you still choose whether to accept."
        shareName={profile.publicName}
        request={(rotate) => requestVesselPairingCode(vid, rotate)}
        disabled={busy}
      />
    </div>
  );
}

function Switch(props: { label: string; note: string; on: boolean; dimmed: boolean; disabled: boolean; set(on: boolean): void }) {
  return (
    <label className={props.dimmed ? 'community-switch community-dimmed' : 'community-switch'}>
      <input type="checkbox" role="switch" checked={props.on} disabled={props.disabled} onChange={(e) => props.set(e.target.checked)} />
      <span>
        <strong>{props.label}</strong> <span className="note">{props.note}</span>
      </span>
    </label>
  );
}
