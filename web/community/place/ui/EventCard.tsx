// Marina events: the next few under "Upcoming at …", the card an event post shows, and the
// RSVP control (how many people this vessel brings, within the places left).

import { useState } from 'react';

import { getVesselTimeZone } from '../../../core/store/vesselTime';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { setRsvp } from '../placeCalls';
import { ReportButton } from '../../safety/ui/ReportDialog';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction } from '../../ui/useCardAction';
import { clampHeadcount, eventTimeLine, rsvpState, rsvpSummary, upcomingEvents, type MarinaEvent } from '../events';
import { PLACE_TEXTS as T } from '../placeTexts';
import { counted } from '../words';
import { useMarinaEvent, useMarinaEvents, useMyRsvp } from '../usePlaceData';

interface EventContext {
  marinaId: string;
  vid: string;
  demo: boolean;
}

export function UpcomingEvents({ marinaId, label, ...ctx }: EventContext & { label: string }) {
  const events = useMarinaEvents(marinaId);
  const list = upcomingEvents(events, communityEnvironment().clock.now());
  if (list.length === 0) return null;
  return (
    <section className="place-upcoming" aria-label={T.upcomingAt(label)}>
      <h4>{T.upcomingAt(label)}</h4>
      {list.map((e) => (
        <EventCard key={e.id} event={e} compact marinaId={marinaId} {...ctx} />
      ))}
    </section>
  );
}

/** An event post: the event document once it arrives, else the card the post itself describes. */
export function EventPostCard({ fallback, ...ctx }: EventContext & { fallback: MarinaEvent }) {
  const doc = useMarinaEvent(ctx.marinaId, fallback.id);
  return <EventCard event={doc ?? fallback} compact={false} {...ctx} />;
}

export function EventCard({ event, compact, ...ctx }: EventContext & { event: MarinaEvent; compact: boolean }) {
  const title = event.title.trim() || 'Event';
  return (
    <article className={event.cancelled ? 'place-event place-faded' : 'place-event'} aria-label={title} data-testid={`event-${event.id}`}>
      <p>
        <strong className={event.cancelled ? 'place-struck' : undefined}>{`📅 ${title}`}</strong>
        {event.cancelled && <span className="note">{` ${T.cancelled}`}</span>}
      </p>
      {!compact && event.id && (
        <ReportButton what="event" target={{ type: 'event', marinaId: ctx.marinaId, eventId: event.id }} myVid={ctx.vid || null} />
      )}
      {event.startAt > 0 && <p className="place-meta">{eventTimeLine(event, getVesselTimeZone())}</p>}
      {event.location.trim() && <p className="place-meta">{`📍 ${event.location}`}</p>}
      {!compact && event.body && <p className="place-post-body">{event.body}</p>}
      {event.rsvp && <p className="place-meta">{rsvpSummary(event)}</p>}
      {!event.cancelled && event.rsvp && ctx.vid && event.id && (
        ctx.demo ? (!compact ? <DemoSocialNote /> : null) : <EventRsvp event={event} marinaId={ctx.marinaId} vid={ctx.vid} />
      )}
    </article>
  );
}

export function EventRsvp({ event, marinaId, vid }: { event: MarinaEvent; marinaId: string; vid: string }) {
  const mine = useMyRsvp(marinaId, event.id, vid);
  // The answer of the last save counts until the document says otherwise.
  const [saved, setSaved] = useState<{ from: number | undefined; headcount: number } | null>(null);
  const [editing, setEditing] = useState<number | null>(null);
  const { busy, line, setLine, run } = useCardAction();
  const headcount = saved && saved.from === mine?.headcount ? saved.headcount : mine?.headcount;
  const state = rsvpState(event, mine ? (headcount ?? 0) : null, mine?.readAt ?? 0);
  if (state.kind === 'none') return null;
  if (state.kind === 'closed') return <p className="note">{state.mine > 0 ? T.wentClosed(state.mine) : T.closed}</p>;

  const save = (n: number) =>
    run(async () => {
      const r = await setRsvp(vid, marinaId, event.id, n);
      if (!r.ok) return { ok: false, text: r.error || T.couldNotRsvp };
      const stored = typeof r.headcount === 'number' ? r.headcount : n;
      setSaved({ from: mine?.headcount, headcount: stored });
      setEditing(null);
      setLine(null);
      return null;
    });

  let control;
  if (state.mine > 0 && editing === null) {
    control = (
      <div className="community-row">
        <span>{T.going(state.mine)}</span>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setEditing(clampHeadcount(state.mine, state.max))}>
          {T.change}
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => void save(0)}>
          {T.notGoing}
        </button>
      </div>
    );
  } else if (state.full) {
    control = <p className="note">{T.full}</p>;
  } else {
    const count = clampHeadcount(editing ?? 1, state.max);
    const top = clampHeadcount(state.max, state.max);
    control = (
      <div className="community-row place-stepper">
        <button type="button" className="btn-secondary" aria-label={T.oneFewer} disabled={busy || count <= 1} onClick={() => setEditing(count - 1)}>
          −
        </button>
        <span>{counted(count, 'people')}</span>
        <button type="button" className="btn-secondary" aria-label={T.oneMore} disabled={busy || count >= top} onClick={() => setEditing(count + 1)}>
          +
        </button>
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void save(count)}>
          {state.mine > 0 ? T.save : T.goingButton}
        </button>
        {state.mine > 0 && (
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setEditing(null)}>
            {T.back}
          </button>
        )}
      </div>
    );
  }
  return (
    <div className="place-rsvp">
      {control}
      <OutcomeLine line={line} />
    </div>
  );
}
