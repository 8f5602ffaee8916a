// A place's board: the marina's upcoming events, the top list (urgent, pinned and fresh
// notices), then every other post newest first under date lines, with the "new since you
// looked" divider, and the composer. Posts are shown as text only.

import { Fragment, useState } from 'react';

import { getWebStorage } from '../../../core/base/webStorage';
import { formatDate, formatIsoDate, formatTime } from '../../../core/store/vesselTime';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { useBlockedSet } from '../../safety/blockedSet';
import { EMPTY_BLOCKED_SET } from '../../safety/blocks';
import { removePost, writePost } from '../placeCalls';
import { ReportButton } from '../../safety/ui/ReportDialog';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction } from '../../ui/useCardAction';
import { authorLabel, isFreshNotice, orderBoard, takeLastLook, type BoardPost, type PlaceKind } from '../board';
import { eventFromPost } from '../events';
import { PLACE_TEXTS as T } from '../placeTexts';
import { usePlacePosts } from '../usePlaceData';
import { EventPostCard, UpcomingEvents } from './EventCard';

export interface PlaceBoardProps {
  kind: PlaceKind;
  id: string;
  /** The place's name as the board says it. */
  label: string;
  /** '' when no vessel is active. */
  vid: string;
  /** The signed-in user ('' when unknown): others' posts can be reported. */
  uid: string;
  demo: boolean;
  isAdmin: boolean;
}

const POST_MAX = 1000;
const time = (ms: number) => formatTime(ms, { hour: 'numeric', minute: '2-digit' });
const dateLine = (ms: number) => formatDate(ms, { weekday: 'short', month: 'short', day: 'numeric' });

function useLastLook(kind: PlaceKind, id: string): number | null {
  // Read once at mount, and moved to now at once: the next visit's divider starts here.
  const [mark] = useState(() => takeLastLook(getWebStorage(), kind, id, communityEnvironment().clock.now()));
  return mark;
}

function RemoveButton({ onRemove, busy }: { onRemove(): void; busy: boolean }) {
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <button type="button" className="btn-secondary" disabled={busy} onClick={() => setAsking(true)}>
        {T.remove}
      </button>
    );
  }
  return (
    <button type="button" className="btn-secondary" title={T.removeTooltip} disabled={busy} onClick={onRemove}>
      {T.removeConfirm}
    </button>
  );
}

interface PostItemProps extends PlaceBoardProps {
  post: BoardPost;
  now: number;
  inTop: boolean;
}

function PostItem({ post, now, inTop, ...place }: PostItemProps) {
  const removal = useCardAction();
  const remove = () =>
    removal.run(async () => {
      const r = await removePost(place.vid, { kind: place.kind, id: place.id }, post.id);
      return r.ok ? null : { ok: false, text: r.error || T.couldNotRemove };
    });
  const ownVessel = !!place.vid && post.authorVehicleId === place.vid;
  const removeOffered = place.isAdmin || (ownVessel && (post.kind === 'post' || post.kind === 'notice'));
  const removeControl = removeOffered && !place.demo ? <RemoveButton busy={removal.busy} onRemove={() => void remove()} /> : null;
  const author = authorLabel(post);
  const byOther = !!post.authorUid && post.authorUid !== place.uid;
  const report =
    byOther && (post.kind === 'post' || (post.kind === 'notice' && !inTop && !post.urgent)) ? (
      <ReportButton
        what="post"
        target={{ type: 'boardPost', placeKind: place.kind, placeId: place.id, postId: post.id }}
        myVid={place.vid || null}
        blockVid={post.authorVehicleId || null}
        blockUid={post.authorVehicleId ? null : post.authorUid}
        blockName={author}
      />
    ) : null;

  let body;
  switch (post.kind) {
    case 'arrival':
      body = <p className="place-movement">{`⚓ ${post.body} · ${time(post.createdAt)}`}</p>;
      break;
    case 'departure':
      body = <p className="place-movement">{`↗ ${post.body} · ${time(post.createdAt)}`}</p>;
      break;
    case 'weather':
      body = (
        <div className="note place-warning">
          <strong>{T.marineWarning(time(post.createdAt))}</strong>
          <p className="place-post-body">{post.body}</p>
        </div>
      );
      break;
    case 'event':
      body = place.kind === 'marina' ? <EventPostCard fallback={eventFromPost(post)} marinaId={place.id} vid={place.vid} demo={place.demo} /> : null;
      break;
    case 'notice':
      if (post.urgent) {
        const fresh = isFreshNotice(post, now);
        body = (
          <div className="place-notice place-urgent" role={fresh ? 'alert' : undefined}>
            <strong>{`🚨 Urgent from ${place.label}` + (post.pinned ? ' · 📌 Pinned' : '')}</strong>
            <p className="place-meta">{`${author} · ${dateLine(post.createdAt)} ${time(post.createdAt)}`}</p>
            <p className="place-post-body">
              <strong>{post.body}</strong>
            </p>
            {removeControl}
          </div>
        );
      } else {
        body = (
          <div className={inTop ? 'place-notice' : 'place-notice place-faded'}>
            <p className="place-meta">{`${post.pinned ? '📌 ' : ''}📢 ${place.label} · ${author} · ${time(post.createdAt)}`}</p>
            <p className="place-post-body">{post.body}</p>
            <div className="community-row">
              {removeControl}
              {report}
            </div>
          </div>
        );
      }
      break;
    default:
      body = (
        <div className="place-post">
          <p className="place-meta">{`${author} · ${time(post.createdAt)}`}</p>
          <p className="place-post-body">{post.body}</p>
          <div className="community-row">
            {removeControl}
            {report}
          </div>
        </div>
      );
  }
  return (
    <li className="place-board-item" data-testid={`post-${post.id}`}>
      {body}
      <OutcomeLine line={removal.line} />
    </li>
  );
}

function Composer({ kind, id, label, vid, isAdmin }: PlaceBoardProps) {
  const [text, setText] = useState('');
  const [asNotice, setAsNotice] = useState(false);
  const { busy, line, setLine, run } = useCardAction();
  const trimmed = text.trim();
  const send = () =>
    run(async () => {
      const r = await writePost(vid, { kind, id }, asNotice && isAdmin ? 'notice' : 'post', trimmed);
      if (!r.ok) return { ok: false, text: r.error || T.couldNotPost };
      setText('');
      setAsNotice(false);
      setLine(null);
      return null;
    });
  return (
    <form
      className="place-composer"
      onSubmit={(e) => {
        e.preventDefault();
        if (trimmed) void send();
      }}
    >
      <textarea
        rows={2}
        maxLength={POST_MAX}
        placeholder={T.composerPlaceholder(label)}
        aria-label={T.composerLabel(label)}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="community-row">
        <button type="submit" className="btn-primary" disabled={busy || trimmed === ''}>
          {T.post}
        </button>
        <span className="note">{`${trimmed.length}/${POST_MAX}`}</span>
        {isAdmin && (
          <label>
            <input type="checkbox" checked={asNotice} onChange={(e) => setAsNotice(e.target.checked)} /> {T.postAsNotice}
          </label>
        )}
      </div>
      {isAdmin && asNotice && <p className="note">{T.noticeExplained(label)}</p>}
      <OutcomeLine line={line} />
    </form>
  );
}

export function PlaceBoard(props: PlaceBoardProps) {
  const { kind, id, label, vid, demo } = props;
  const lastLook = useLastLook(kind, id);
  const snap = usePlacePosts(kind, id);
  const blocked = useBlockedSet();
  // Until the blocked set is the user's only urgent posts are drawn (a block never hides them):
  // a blocked author's post must not flash by.
  const order = snap ? (blocked ? orderBoard(snap.posts, snap.at, lastLook, blocked) : orderBoard(snap.posts.filter((p) => p.urgent), snap.at, lastLook, EMPTY_BLOCKED_SET)) : null;
  const item = (p: BoardPost, inTop: boolean) => <PostItem key={p.id} {...props} post={p} now={snap!.at} inTop={inTop} />;
  const topNotices = order?.top.filter((p) => p.kind === 'notice') ?? [];
  const topPinned = order?.top.filter((p) => p.kind !== 'notice') ?? [];

  return (
    <div className="place-board">
      {kind === 'marina' && <UpcomingEvents marinaId={id} label={label} vid={vid} demo={demo} />}
      {snap && !blocked && <p className="note">{T.loading}</p>}
      {order && blocked && order.top.length === 0 && order.rest.length === 0 && <p className="note">{T.boardEmpty}</p>}
      {topNotices.length > 0 && <ul className="place-board-list">{topNotices.map((p) => item(p, true))}</ul>}
      {topPinned.length > 0 && (
        <section aria-label={T.pinned}>
          <h4>{T.pinned}</h4>
          <ul className="place-board-list">{topPinned.map((p) => item(p, true))}</ul>
        </section>
      )}
      {order && order.rest.length > 0 && (
        <ul className="place-board-list">
          {order.rest.map((p, i) => {
            const newDay = i === 0 || formatIsoDate(p.createdAt) !== formatIsoDate(order.rest[i - 1].createdAt);
            return (
              <Fragment key={p.id}>
                {order.dividerAt === i && (
                  <li className="place-divider" role="separator">
                    {T.newSinceYouLooked}
                  </li>
                )}
                {newDay && <li className="place-date-line">{dateLine(p.createdAt)}</li>}
                {item(p, false)}
              </Fragment>
            );
          })}
        </ul>
      )}
      {demo ? <DemoSocialNote /> : vid ? <Composer {...props} /> : null}
    </div>
  );
}
