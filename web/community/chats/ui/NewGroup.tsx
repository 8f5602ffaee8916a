// Starting a group: a name and the friend vessels to invite; the new conversation opens.

import { useEffect, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { listFriendVessels } from '../../friends/friendCalls';
import { createGroup } from '../messagingCalls';
import { DemoSocialNote } from '../../ui/DemoSocialNote';

export function NewGroup({ vid, onBack, open }: { vid: string | null; onBack(): void; open(threadId: string): void }) {
  const [boats, setBoats] = useState<{ vehicleId: string; vehicleName: string }[] | null>(null);
  const [title, setTitle] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const real = !!vid && vid !== DEMO_VEHICLE_ID;

  useEffect(() => {
    if (!real) return;
    let live = true;
    listFriendVessels()
      .then((b) => live && setBoats(b.filter((x) => x.vehicleId !== vid)))
      .catch(() => live && setBoats([]));
    return () => {
      live = false;
    };
  }, [vid, real]);

  const back = (
    <button type="button" className="btn-secondary" onClick={onBack}>
      ← Back
    </button>
  );
  if (vid === DEMO_VEHICLE_ID) {
    return (
      <section className="glass-card community-card">
        {back}
        <h3>New group</h3>
        <DemoSocialNote />
      </section>
    );
  }
  if (!vid) {
    return (
      <section className="glass-card community-card">
        {back}
        <h3>Groups are made of vessels</h3>
        <p className="note">A group is a set of boats and their crews. Without a boat of your own you can be invited to one by a vessel, but not start one.</p>
      </section>
    );
  }

  const create = async () => {
    setBusy(true);
    const r = await createGroup(vid, title, chosen);
    setBusy(false);
    if (r.ok) open(r.threadId);
    else setLine(r.error || 'Could not create the group.');
  };

  return (
    <section className="glass-card community-card">
      {back}
      <h3>New group</h3>
      <p className="note">You invite vessels, not people — each boat's crew joins the conversation once that boat accepts. Until then they cannot see it.</p>
      <input type="text" aria-label="Group name" placeholder="Group name" maxLength={60} value={title} onChange={(e) => setTitle(e.target.value)} />
      {boats !== null && boats.length === 0 && <p className="note">No friend vessels yet.</p>}
      {(boats ?? []).map((b) => (
        <label key={b.vehicleId} className="community-row">
          <input
            type="checkbox"
            checked={chosen.includes(b.vehicleId)}
            onChange={(e) => setChosen((c) => (e.target.checked ? [...c, b.vehicleId] : c.filter((x) => x !== b.vehicleId)))}
          />
          {b.vehicleName || b.vehicleId}
        </label>
      ))}
      <button type="button" className="btn-primary" disabled={busy} onClick={() => void create()}>
        Create and invite
      </button>
      {line && (
        <p role="alert" className="community-outcome-error">
          {line}
        </p>
      )}
    </section>
  );
}
