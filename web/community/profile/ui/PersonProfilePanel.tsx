// The "You" page of a user without a vessel of their own: the name crews see, the photo,
// whether friends' crews may start direct messages, and the person pairing code.

import { useCallback, useEffect, useRef, useState, type ChangeEvent } from 'react';

import { fetchPersonProfile, requestPersonPairingCode, savePersonProfile, uploadPersonPhoto } from '../personCalls';
import { usePersonPhoto } from '../photoCache';
import { PHOTO_ACCEPT, resizePhoto } from '../photoResize';
import type { PersonProfile } from '../profileRecords';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { SOMETHING_WENT_WRONG, type ActionResult, type OutcomeLine as Line } from '../../ui/useCardAction';
import { PairingCodeCard } from './PairingCodeCard';

type Card = 'name' | 'photo' | 'dm';

export function PersonProfilePanel({ uid }: { uid: string }) {
  const [profile, setProfile] = useState<PersonProfile | null>(null);
  const [name, setName] = useState('');
  const [version, setVersion] = useState(0);
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<Partial<Record<Card, Line>>>({});
  const running = useRef(false);
  const photo = usePersonPhoto(profile?.hasPhoto ? uid : null, version);

  const load = useCallback(async () => {
    const p = await fetchPersonProfile(uid);
    setProfile(p);
    setName(p.messagingName);
  }, [uid]);
  useEffect(() => void load(), [load]);

  const act = async (card: Card, action: () => Promise<ActionResult>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const result = await action();
      if (result) setLines((l) => ({ ...l, [card]: { ok: result.ok, text: result.text || SOMETHING_WENT_WRONG } }));
    } catch {
      setLines((l) => ({ ...l, [card]: { ok: false, text: SOMETHING_WENT_WRONG } }));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  if (!profile) return <p role="status">Loading…</p>;

  const saveName = () =>
    act('name', async () => {
      const r = await savePersonProfile({ messagingName: name });
      if (!r.ok) return { ok: false, text: r.error };
      await load();
      return { ok: true, text: 'Name saved.' };
    });

  const choosePhoto = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = '';
    if (!file) return;
    void act('photo', async () => {
      const resized = await resizePhoto(file);
      if (!resized.ok) return { ok: false, text: resized.error };
      const r = await uploadPersonPhoto(resized.jpeg);
      if (!r.ok) return { ok: false, text: r.error };
      await load();
      setVersion((v) => v + 1);
      return { ok: true, text: 'Photo updated.' };
    });
  };

  const setDm = (on: boolean) =>
    act('dm', async () => {
      const r = await savePersonProfile({ socialAllowDm: on });
      if (!r.ok) return { ok: false, text: r.error };
      setProfile({ ...profile, allowDm: on });
      return { ok: true, text: on ? 'Crews of boats you are a friend of can message you.' : 'Direct messages to you are off.' };
    });

  return (
    <div className="community-page">
      <section className="glass-card community-card" aria-label="How you appear">
        <h3>How you appear</h3>
        <p className="note">The name crews see on your messages and in their friends list. Without one, they see only the e-mail address they invited.</p>
        <label className="form-label">
          Your name
          <input className="form-input" value={name} maxLength={40} disabled={busy} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="button" className="btn-primary" disabled={busy || name.trim() === profile.messagingName} onClick={() => void saveName()}>
          Save
        </button>
        <OutcomeLine line={lines.name ?? null} />
      </section>

      <section className="glass-card community-card" aria-label="Your photo">
        <h3>Your photo</h3>
        <p className="note">
          Seen by people in a conversation with you and by the crews of boats you are a friend of — never by strangers. JPEG, PNG or WebP; resized on your device before it is sent.
        </p>
        {photo && <img className="community-photo" src={photo} alt="" width={64} height={64} />}
        <input type="file" aria-label="Choose a photo" accept={PHOTO_ACCEPT} disabled={busy} onChange={choosePhoto} />
        <OutcomeLine line={lines.photo ?? null} />
      </section>

      <section className="glass-card community-card" aria-label="Direct messages">
        <h3>Direct messages</h3>
        <label className="community-switch">
          <input type="checkbox" role="switch" checked={profile.allowDm} disabled={busy} onChange={(e) => void setDm(e.target.checked)} />
          <span>
            <strong>Allow direct messages from crews of boats I’m friends with</strong>{' '}
            <span className="note">Off by default. You can always message them first; this is about who may start a conversation with you.</span>
          </span>
        </label>
        <OutcomeLine line={lines.dm ?? null} />
      </section>

      <PairingCodeCard
        title="Your pairing code"
        intro="The only way a boat can find you. Give it to a boat’s crew and they can send you a friend request — you still choose whether to accept."
        shareName={profile.messagingName || 'me'}
        request={requestPersonPairingCode}
        disabled={busy}
      />
    </div>
  );
}
