// Starting a conversation. With a vessel: each vessel the user is a friend of, resolved to
// see whether it can be messaged, with "Message" and the people aboard who take direct
// messages. Without one: the boats the user is a friend of, the people aboard who opened
// direct messages, and a first message to one of them.

import { useEffect, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { listFriendVessels } from '../../friends/friendCalls';
import { dmTargets, personDmTargets, personSend, resolveVessel, type DmTarget, type Resolved } from '../messagingCalls';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { MESSAGE_LIMIT, messageProblem } from '../chatRecords';

interface Boat {
  vehicleId: string;
  vehicleName: string;
}

interface Props {
  vid: string | null;
  onBack(): void;
  open(threadId: string): void;
}

function useFriendBoats(vid: string | null): Boat[] | null {
  const [boats, setBoats] = useState<Boat[] | null>(null);
  useEffect(() => {
    let live = true;
    listFriendVessels()
      .then((b) => live && setBoats(b.filter((x) => x.vehicleId !== vid)))
      .catch(() => live && setBoats([]));
    return () => {
      live = false;
    };
  }, [vid]);
  return boats;
}

function Back({ onBack }: { onBack(): void }) {
  return (
    <button type="button" className="btn-secondary" onClick={onBack}>
      ← Back
    </button>
  );
}

export function NewDirectMessage(props: Props) {
  if (props.vid === DEMO_VEHICLE_ID) {
    return (
      <section className="glass-card community-card">
        <Back onBack={props.onBack} />
        <h3>Message a vessel</h3>
        <DemoSocialNote />
      </section>
    );
  }
  return props.vid ? <FromVessel {...props} vid={props.vid} /> : <FromPerson {...props} />;
}

type Targets = { list: DmTarget[] } | { error: string };

function FromVessel({ vid, onBack, open }: Props & { vid: string }) {
  const boats = useFriendBoats(vid);
  const [resolved, setResolved] = useState<Record<string, Resolved> | null>(null);
  const [problem, setProblem] = useState<Record<string, string>>({});
  const [people, setPeople] = useState<Record<string, Targets>>({});
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (boats === null) return;
    let live = true;
    setResolved(null);
    void Promise.all(boats.map(async (b) => [b.vehicleId, await resolveVessel(vid, b.vehicleId)] as const)).then((all) => {
      if (live) setResolved(Object.fromEntries(all));
    });
    return () => {
      live = false;
    };
  }, [boats, vid]);

  const message = async (boat: Boat) => {
    setBusy(true);
    const r = await resolveVessel(vid, boat.vehicleId);
    setBusy(false);
    if (r.ok) open(r.threadId);
    else setProblem((p) => ({ ...p, [boat.vehicleId]: r.reason || r.error || 'Cannot message that vessel.' }));
  };

  const showPeople = async (boat: Boat) => {
    const r = await dmTargets(vid, boat.vehicleId);
    setPeople((p) => ({ ...p, [boat.vehicleId]: r.ok ? { list: r.targets } : { error: r.error } }));
  };

  return (
    <section className="glass-card community-card">
      <Back onBack={onBack} />
      <h3>Message a vessel</h3>
      {boats === null || (boats.length > 0 && resolved === null) ? (
        <p role="status">Checking who is reachable…</p>
      ) : boats.length === 0 ? (
        <p className="note">You are not friends with any vessels yet. Add a friend from the Friends list first.</p>
      ) : (
        boats.map((b) => {
          const r = resolved?.[b.vehicleId];
          const name = (r?.ok && r.name) || b.vehicleName || b.vehicleId;
          const refusal = problem[b.vehicleId] ?? (r && !r.ok ? r.reason : '');
          const found = people[b.vehicleId];
          return (
            <div key={b.vehicleId} className="community-block">
              <div className="community-row">
                <span>{`🛥 ${name}`}</span>
                <button type="button" className="btn-primary" disabled={busy || !r?.ok} onClick={() => void message(b)}>
                  Message
                </button>
                <button type="button" className="btn-secondary" onClick={() => void showPeople(b)}>
                  People…
                </button>
              </div>
              {refusal && <p className="note">{refusal}</p>}
              {found &&
                ('error' in found ? (
                  <p className="community-outcome-error">{found.error}</p>
                ) : found.list.length === 0 ? (
                  <p className="note">Nobody aboard is open to direct messages yet. Message the vessel first — direct messages open once someone there has replied to you.</p>
                ) : (
                  found.list.map((t) => <p key={t.uid}>{`✉️ ${t.name}`}</p>)
                ))}
            </div>
          );
        })
      )}
    </section>
  );
}

function FromPerson({ onBack, open }: Props) {
  const boats = useFriendBoats(null);
  const [people, setPeople] = useState<Record<string, Targets>>({});
  const [chosen, setChosen] = useState<{ boat: Boat; person: DmTarget } | null>(null);
  const [draft, setDraft] = useState('');
  const [line, setLine] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const showPeople = async (boat: Boat) => {
    const r = await personDmTargets(boat.vehicleId);
    setPeople((p) => ({ ...p, [boat.vehicleId]: r.ok ? { list: r.targets } : { error: r.error } }));
  };

  const send = async () => {
    if (!chosen) return;
    const problem = messageProblem(draft);
    if (problem) {
      setLine(problem);
      return;
    }
    setSending(true);
    const r = await personSend(chosen.person.uid, chosen.boat.vehicleId, draft);
    setSending(false);
    if (r.ok) open(r.threadId);
    else setLine(r.error || 'Could not send.');
  };

  return (
    <section className="glass-card community-card">
      <Back onBack={onBack} />
      <h3>Message someone</h3>
      {boats === null ? (
        <p role="status">Loading…</p>
      ) : boats.length === 0 ? (
        <p className="note">No boats have added you as a friend yet. Give a boat’s crew your pairing code (under You).</p>
      ) : (
        boats.map((b) => {
          const found = people[b.vehicleId];
          return (
            <div key={b.vehicleId} className="community-block">
              <div className="community-row">
                <span>{`🛥 ${b.vehicleName || b.vehicleId}`}</span>
                <button type="button" className="btn-secondary" onClick={() => void showPeople(b)}>
                  People…
                </button>
              </div>
              {found &&
                ('error' in found ? (
                  <p className="community-outcome-error">{found.error}</p>
                ) : found.list.length === 0 ? (
                  <p className="note">Nobody aboard has opened direct messages yet.</p>
                ) : (
                  found.list.map((t) => (
                    <button key={t.uid} type="button" className="chat-link-button" onClick={() => setChosen({ boat: b, person: t })}>
                      {`✉️ ${t.name}`}
                    </button>
                  ))
                ))}
            </div>
          );
        })
      )}
      {chosen && (
        <div className="chat-composer">
          <p>{`To ${chosen.person.name} aboard ${chosen.boat.vehicleName || chosen.boat.vehicleId}`}</p>
          <textarea aria-label="Message" placeholder="Message…" maxLength={MESSAGE_LIMIT} rows={3} value={draft} onChange={(e) => setDraft(e.target.value)} />
          <button type="button" className="btn-primary" disabled={sending || draft.trim() === ''} onClick={() => void send()}>
            Send
          </button>
          {line && (
            <p role="alert" className="community-outcome-error">
              {line}
            </p>
          )}
        </div>
      )}
    </section>
  );
}
