// The Friends part of the People section: requests to the user, watch requests to the user,
// the vessels that accept for the user, the active vessel's friends and pending
// invitations, adding a friend by name search or pairing code, and asking friends to watch.
// One action runs at a time; its outcome is the card's one line; a success reloads it all.

import { useEffect, useRef, useState } from 'react';

import type { SocialRoute } from '../../../core/alerts/index';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { getMyRole, hasCapability } from '../../../core/store/vehicleCapabilities';
import { readVehicleLocation } from '../../../core/store/vehicleLocation';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { canScanWithCamera } from '../../../devices/index';
import {
  acceptFriendInvite,
  acceptWatchAsk,
  askFriendWatch,
  declineFriendInvite,
  declineWatchAsk,
  inviteByToken,
  pairByCode,
  removeFriend,
  searchVessels,
  setFriendAutoAccept,
} from '../../friends/friendCalls';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { SOMETHING_WENT_WRONG, useCardAction, type ActionResult } from '../../ui/useCardAction';
import {
  DEFAULT_WATCH_MS,
  FRIEND_WATCH_CATEGORIES,
  FRIEND_WATCH_DURATIONS,
  distanceText,
  friendWatchLabel,
  isWatching,
  watchAskProblem,
  watchTimeLeft,
  type VesselSearchResult,
  type WatchAsk,
} from '../../friends/friendRecords';
import { useFriendsData } from '../../friends/useFriendsData';
import { PairingScanDialog } from '../../friends/ui/PairingScanDialog';
import { PersonChatLink } from '../../chats/ui/PersonChatLink';

export interface FriendsCardProps {
  signedIn: boolean;
  /** The active vessel, or null with none. */
  vid: string | null;
  vesselName: string;
  go(route: SocialRoute): void;
}

const useClock = (ms: number) => {
  const [now, setNow] = useState(() => communityEnvironment().clock.now());
  useEffect(() => {
    const env = communityEnvironment();
    let timer: unknown;
    const tick = () => {
      setNow(env.clock.now());
      timer = env.clock.setTimeout(tick, ms);
    };
    timer = env.clock.setTimeout(tick, ms);
    return () => env.clock.clearTimeout(timer);
  }, [ms]);
  return now;
};

function useCanManage(): boolean {
  const [can, setCan] = useState(() => hasCapability(getMyRole(), 'add_friend'));
  useEffect(() => {
    const again = () => setCan(hasCapability(getMyRole(), 'add_friend'));
    const stops = [onWindowEvent(WINDOW_EVENTS.roleUpdated, again), onWindowEvent(WINDOW_EVENTS.settingsUpdated, again)];
    return () => stops.forEach((s) => s());
  }, []);
  return can;
}

export function FriendsCard({ signedIn, vid, vesselName, go }: FriendsCardProps) {
  const demo = vid === DEMO_VEHICLE_ID;
  const { data, load } = useFriendsData(vid, demo, signedIn);
  const { busy, line, run } = useCardAction(() => void load());
  const now = useClock(60_000);
  const manager = useCanManage() && !!vid;

  // Search.
  const [query, setQuery] = useState('');
  const [searching, setSearching] = useState(false);
  const [results, setResults] = useState<VesselSearchResult[] | null>(null);
  const searchRun = useRef(0);
  // Pairing code.
  const [code, setCode] = useState('');
  const [scanning, setScanning] = useState(false);
  // Watch.
  const [askOf, setAskOf] = useState<string[]>([]);
  const [cats, setCats] = useState<string[]>([]);
  const [duration, setDuration] = useState<number | null>(DEFAULT_WATCH_MS);
  // Chips of each watch request to me: the categories still ticked.
  const [ticked, setTicked] = useState<Record<string, string[]>>({});

  useEffect(() => {
    const env = communityEnvironment();
    const mine = ++searchRun.current;
    if (query.trim().length < 3) {
      setSearching(false);
      setResults(null);
      return;
    }
    const timer = env.clock.setTimeout(() => {
      setSearching(true);
      const fix = readVehicleLocation();
      void searchVessels(query, fix ? { lat: fix.lat, lon: fix.lon } : null).then((r) => {
        if (mine !== searchRun.current) return;
        setSearching(false);
        setResults(r);
      });
    }, 300);
    return () => env.clock.clearTimeout(timer);
  }, [query]);

  if (!signedIn) return null;

  const act = (fn: () => Promise<ActionResult>) =>
    run(async () => {
      try {
        return await fn();
      } catch (e) {
        return { ok: false, text: e instanceof Error && e.message ? e.message : SOMETHING_WENT_WRONG };
      }
    });

  const name = vesselName || 'this vessel';
  const chipsOf = (ask: WatchAsk) => ticked[ask.id] ?? ask.categories;
  const toggle = (list: string[], item: string) => (list.includes(item) ? list.filter((x) => x !== item) : [...list, item]);

  const askWatch = () =>
    act(async () => {
      const chosen = data.friends.filter((f) => askOf.includes(f.uid));
      const problem = watchAskProblem(chosen[0], cats);
      if (problem) return { ok: false, text: problem };
      const left = [...askOf];
      try {
        for (const f of chosen) {
          await askFriendWatch(vid!, vesselName, f, cats, duration);
          left.splice(left.indexOf(f.uid), 1);
        }
      } finally {
        // Those already asked leave the choice, so a retry asks only the rest.
        setAskOf(left);
      }
      setCats([]);
      setDuration(DEFAULT_WATCH_MS);
      return { ok: true, text: 'Watch requested.' };
    });

  const pendingSent = data.sent.filter((i) => i.status === 'pending');
  const openAsks = data.asksMine.filter((a) => a.status === 'pending' && a.expiresAt > now);

  return (
    <section className="glass-card community-card friends-card" aria-label="Friends">
      {data.toMe.length > 0 && (
        <div className="community-block">
          <h3>Friend requests</h3>
          {data.toMe.map((inv) => (
            <div key={inv.id} className="community-row">
              <span>{`${inv.vehicleName || 'Someone'} wants to be friends.`}</span>
              {!demo && (
                <button type="button" className="btn-primary" disabled={busy} onClick={() => void act(async () => (await acceptFriendInvite(inv, vid), { ok: true, text: 'You’re friends.' }))}>
                  Accept
                </button>
              )}
              <button type="button" className="btn-secondary" disabled={busy} onClick={() => void act(async () => (await declineFriendInvite(inv.id), { ok: true, text: 'Declined.' }))}>
                Decline
              </button>
            </div>
          ))}
        </div>
      )}

      {data.asksToMe.length > 0 && (
        <div className="community-block">
          <h3>Watch requests</h3>
          {data.asksToMe.map((ask) => {
            const chips = chipsOf(ask);
            return (
              <div key={ask.id} className="community-block">
                <span>{`${ask.vehicleName || 'A friend'} asks you to watch (${watchTimeLeft(ask.expiresAt, now)})`}</span>
                <div className="community-row">
                  {ask.categories.map((c) => (
                    <label key={c} className="community-chip">
                      <input type="checkbox" checked={chips.includes(c)} disabled={busy} onChange={() => setTicked({ ...ticked, [ask.id]: toggle(chips, c) })} />
                      {friendWatchLabel(c)}
                    </label>
                  ))}
                </div>
                <div className="community-row">
                  <button type="button" className="btn-primary" disabled={busy || chips.length === 0} onClick={() => void act(async () => (await acceptWatchAsk(ask, chips), { ok: true, text: 'Watching until the window closes.' }))}>
                    Accept once
                  </button>
                  <button type="button" className="btn-secondary" disabled={busy || chips.length === 0} onClick={() => void act(async () => (await acceptWatchAsk(ask, chips, true), { ok: true, text: 'Accepted. You won’t be asked again for this vessel.' }))}>
                    Always accept from this vessel
                  </button>
                  <button type="button" className="btn-secondary" disabled={busy} onClick={() => void act(async () => (await declineWatchAsk(ask.id), { ok: true, text: 'Declined.' }))}>
                    Decline
                  </button>
                </div>
              </div>
            );
          })}
          <p className="note">“Always” only skips this question next time — each watch still runs out on its own.</p>
        </div>
      )}

      {data.autoVessels.length > 0 && (
        <div className="community-block">
          <h3>Accepting watches automatically</h3>
          {data.autoVessels.map((v) => (
            <div key={v.vehicleId} className="community-row">
              <span>{v.vehicleName || 'A vessel'}</span>
              <button type="button" className="btn-secondary" disabled={busy} onClick={() => void act(async () => (await setFriendAutoAccept(v.vehicleId, false), { ok: true, text: 'You’ll be asked again next time.' }))}>
                Ask me each time
              </button>
            </div>
          ))}
        </div>
      )}

      {!vid ? (
        <div className="community-block">
          <h3>Boats you are a friend of</h3>
          {data.boats === null ? (
            <p role="status">Loading…</p>
          ) : data.boats.length === 0 ? (
            <p className="note">No boats have added you yet. Give a boat’s crew your pairing code — it is under You — and accept their request when it arrives above.</p>
          ) : (
            data.boats.map((b) => (
              <div key={b.vehicleId} className="community-row">
                <span>{`🛥 ${b.vehicleName || b.vehicleId}`}</span>
                <button type="button" className="btn-secondary" onClick={() => go({ at: 'new-dm' })}>
                  Message
                </button>
              </div>
            ))
          )}
        </div>
      ) : (
        <div className="community-block">
          <h3>{`${name}’s friends`}</h3>
          {data.friends.length === 0 && pendingSent.length === 0 && <p className="note">No friends yet. Add friends.</p>}
          {data.friends.map((f) => (
            <div key={f.uid} className="community-row">
              <span>{f.email}</span>
              <PersonChatLink vid={vid} uid={f.uid} open={(id) => go({ at: 'thread', id })} />
              {isWatching(f, now) ? (
                <span>{`Watching ${f.categories.map(friendWatchLabel).join(', ')} · ${watchTimeLeft(f.categoriesExpireAt, now)}`}</span>
              ) : (
                <em>Friend · not watching anything right now</em>
              )}
              {manager && (
                <button type="button" className="btn-secondary" disabled={busy} onClick={() => void act(async () => (await removeFriend(vid, f.uid), { ok: true, text: 'Friend removed.' }))}>
                  Remove
                </button>
              )}
            </div>
          ))}
          {pendingSent.map((inv) => (
            <div key={inv.id} className="community-row">
              <span>{`${inv.friendEmail} — invited, waiting`}</span>
              {manager && (
                <button type="button" className="btn-secondary" disabled={busy} onClick={() => void act(async () => (await declineFriendInvite(inv.id), { ok: true, text: 'Invitation cancelled.' }))}>
                  Cancel
                </button>
              )}
            </div>
          ))}
        </div>
      )}

      {manager && (
        <>
          <div className="community-block">
            <h3>Add a friend</h3>
            {demo ? (
              <DemoSocialNote />
            ) : (
              <>
                <p className="note">Search for their vessel by name. Friends are permanent until you remove them — alerts are separate, and asked for below.</p>
                <input className="form-input" placeholder="Vessel name…" aria-label="Search vessels by name" value={query} onChange={(e) => setQuery(e.target.value)} />
                {query.trim().length > 0 && query.trim().length < 3 && <p className="note">Keep typing — 3 characters minimum.</p>}
                {searching && <p role="status">Searching…</p>}
                {!searching && results !== null && results.length === 0 && (
                  <p className="note">No vessels found. Only vessels set to Public can be searched — if theirs is private or nearby-only, they won’t appear here.</p>
                )}
                {!searching &&
                  results?.map((r) => (
                    <div key={r.id} className="community-row">
                      <span>{r.name}</span>
                      {r.distanceMeters !== null && <span className="note">{distanceText(r.distanceMeters)}</span>}
                      <button
                        type="button"
                        className="btn-secondary"
                        disabled={busy}
                        onClick={() =>
                          void act(async () => {
                            const out = await inviteByToken(vid, r.token);
                            if (!out.ok) return { ok: false, text: out.error || 'Could not send that invitation.' };
                            setQuery('');
                            return { ok: true, text: `Invitation sent to ${r.name}.` };
                          })
                        }
                      >
                        Add
                      </button>
                    </div>
                  ))}
              </>
            )}
          </div>

          <div className="community-block">
            <h3>Have a pairing code?</h3>
            {demo ? (
              <DemoSocialNote />
            ) : (
              <>
                <p className="note">If their vessel isn’t public, they can give you a code instead. Sending a request — they still choose whether to accept.</p>
                <div className="community-row">
                  <input className="form-input pairing-code-input" placeholder="SE4G" aria-label="Pairing code" value={code} onChange={(e) => setCode(e.target.value)} />
                  <button
                    type="button"
                    className="btn-primary"
                    disabled={busy || code.trim().length < 4}
                    onClick={() =>
                      void act(async () => {
                        const out = await pairByCode(vid, code);
                        if (!out.ok) return { ok: false, text: out.error || 'That code isn’t right.' };
                        setCode('');
                        return { ok: true, text: 'Request sent.' };
                      })
                    }
                  >
                    Send request
                  </button>
                  {canScanWithCamera() && (
                    <button type="button" className="btn-secondary" onClick={() => setScanning(true)}>
                      Scan a code
                    </button>
                  )}
                </div>
              </>
            )}
          </div>

          <div className="community-block">
            <h3>Friend Watch</h3>
            <p className="note">Ask friends to keep an eye on your alerts for a few hours — anchoring somewhere new, or leaving the boat for the night.</p>
            {demo ? (
              <DemoSocialNote />
            ) : data.friends.length === 0 ? (
              <p className="note">Add a friend first — a watch can only be asked of someone you’re already friends with.</p>
            ) : (
              <>
                <span>Ask:</span>
                <div className="community-row">
                  {data.friends.map((f) => (
                    <label key={f.uid} className="community-chip">
                      <input type="checkbox" checked={askOf.includes(f.uid)} disabled={busy} onChange={() => setAskOf(toggle(askOf, f.uid))} />
                      {f.email}
                    </label>
                  ))}
                </div>
                <span>Alerts to watch:</span>
                <div className="community-row">
                  {FRIEND_WATCH_CATEGORIES.map((c) => (
                    <label key={c} className="community-chip">
                      <input type="checkbox" checked={cats.includes(c)} disabled={busy} onChange={() => setCats(toggle(cats, c))} />
                      {friendWatchLabel(c)}
                    </label>
                  ))}
                </div>
                <label className="form-label">
                  For:
                  <select
                    className="form-input"
                    value={duration === null ? 'off' : String(duration)}
                    disabled={busy}
                    onChange={(e) => setDuration(e.target.value === 'off' ? null : Number(e.target.value))}
                  >
                    {FRIEND_WATCH_DURATIONS.map((d) => (
                      <option key={d.label} value={d.ms === null ? 'off' : String(d.ms)}>
                        {d.label}
                      </option>
                    ))}
                  </select>
                </label>
                <p className="note">Starts now — if they accept later, they get whatever is left.</p>
                <button type="button" className="btn-primary" disabled={busy} onClick={() => void askWatch()}>
                  Ask for a watch
                </button>
              </>
            )}
            {openAsks.map((a) => (
              <p key={a.id} className="note">{`${a.friendEmail} — asked, waiting · ${watchTimeLeft(a.expiresAt, now)}`}</p>
            ))}
          </div>
        </>
      )}

      <OutcomeLine line={line} />
      {scanning && <PairingScanDialog onClose={() => setScanning(false)} />}
    </section>
  );
}
