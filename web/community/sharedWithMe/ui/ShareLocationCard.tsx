// "Share location": the active vessel's running location shares (public links and
// friends), starting a share with a friend for a chosen time, and stopping one. When the
// last share stops and the status page does not show the position, the published position
// is taken down as well.

import { useEffect, useState } from 'react';

import { messageOf } from '../../../core/base/guards';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import type { CloudCallOptions } from '../../../core/cloud/cloudClient';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { formatDateTime } from '../../../core/store/vesselTime';
import {
  clearLivePositionQuietly,
  DEFAULT_SHARE_MS,
  isPublicLinkToken,
  latestShareExpiry,
  publicShareLink,
  refreshLocationShares,
  SHARE_DURATIONS,
  shareExpiresAt,
  shareLocationWithFriend,
  statusPagePublishesLocation,
  unshareLocationWithFriend,
  writeShareUntil,
  type LocationShare,
} from '../../../navigation/index';
import { listVesselFriends } from '../../friends/friendCalls';
import { revokePublicLink } from '../sharedCalls';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import type { Friend } from '../../friends/friendRecords';
import { activeShares, durationFromValue, durationValue, friendsToOffer, shareEndText, withFriendShare, withoutShare } from '../shareList';
import { useTicking } from './sharedHooks';

export const SHARE_CARD_TEXTS = Object.freeze({
  about:
    'Shares your position and nothing else — no sensors, no status, no controls. A share ends at the time you pick, or when you stop it if you choose "until I turn it off".',
  noFriends: 'Add friends in Community → People → Friends to share your location with them.',
  loadFailed: 'Could not load shares.',
  startFailed: 'Could not start sharing.',
  stopFailed: 'Could not stop sharing.',
  revokeFailed: 'Could not revoke the link.',
  copyFailed: 'Could not copy — select the link and copy it manually.',
});

function cloudOptions(): CloudCallOptions {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

const failure = (e: unknown, fallback: string) => messageOf(e) || fallback;

export function ShareLocationCard({ vid }: { vid: string }) {
  const demo = vid === DEMO_VEHICLE_ID;
  const now = useTicking(60_000);
  const [shares, setShares] = useState<LocationShare[]>([]);
  const [friends, setFriends] = useState<Friend[]>([]);
  const [duration, setDuration] = useState<number | null>(DEFAULT_SHARE_MS);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [, setZone] = useState(0);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setZone((n) => n + 1)), []);

  useEffect(() => {
    if (demo) return;
    let live = true;
    const env = communityEnvironment();
    refreshLocationShares(vid, env.clock.now(), cloudOptions()).then(
      (list) => live && setShares(list),
      (e) => live && setError(failure(e, SHARE_CARD_TEXTS.loadFailed)),
    );
    listVesselFriends(vid).then(
      (list) => live && setFriends(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [vid, demo]);

  useEffect(() => {
    if (!copied) return;
    const clock = communityEnvironment().clock;
    const timer = clock.setTimeout(() => setCopied(null), 2000);
    return () => clock.clearTimeout(timer);
  }, [copied]);

  const keep = (next: LocationShare[]) => {
    setShares(next);
    writeShareUntil(latestShareExpiry(next, communityEnvironment().clock.now()));
  };

  const running = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  const share = (friend: Friend) =>
    running(async () => {
      const at = communityEnvironment().clock.now();
      const expiresAt = shareExpiresAt(duration, at);
      try {
        await shareLocationWithFriend(vid, friend.uid, friend.email || undefined, expiresAt, cloudOptions());
      } catch (e) {
        setError(failure(e, SHARE_CARD_TEXTS.startFailed));
        return;
      }
      keep(withFriendShare(shares, { id: friend.uid, kind: 'friend', startedAt: at, expiresAt, createdBy: '', email: friend.email }));
    });

  const stop = (s: LocationShare) =>
    running(async () => {
      try {
        if (s.kind === 'public') {
          const outcome = await revokePublicLink(vid, s.token || s.id);
          if (!outcome.revoked) {
            setError(outcome.error || SHARE_CARD_TEXTS.revokeFailed);
            return;
          }
        } else {
          await unshareLocationWithFriend(vid, s.id, cloudOptions());
        }
      } catch (e) {
        setError(failure(e, SHARE_CARD_TEXTS.stopFailed));
        return;
      }
      const next = withoutShare(shares, s);
      keep(next);
      if (activeShares(next, communityEnvironment().clock.now()).length === 0 && !statusPagePublishesLocation(vid)) {
        await clearLivePositionQuietly(vid, cloudOptions());
      }
    });

  const copy = (s: LocationShare, token: string) => {
    const env = communityEnvironment();
    env.copyText(publicShareLink(token, env.shareHost)).then(
      () => setCopied(s.id),
      () => setError(SHARE_CARD_TEXTS.copyFailed),
    );
  };

  const liveShares = activeShares(shares, now);
  const offer = friendsToOffer(friends, shares, now);

  return (
    <section className="glass-card community-card" aria-label="Share location">
      <h3>
        Share location <span className="community-count">{liveShares.length > 0 ? `${liveShares.length} active` : 'not sharing'}</span>
      </h3>
      <p className="note">{SHARE_CARD_TEXTS.about}</p>
      {demo ? (
        <DemoSocialNote />
      ) : (
        <>
          <label className="community-row">
            For
            <select value={durationValue(duration)} disabled={busy} onChange={(e) => setDuration(durationFromValue(e.target.value))}>
              {SHARE_DURATIONS.map((d) => (
                <option key={d.label} value={durationValue(d.ms)}>
                  {d.label}
                </option>
              ))}
            </select>
          </label>
          {liveShares.map((s) => {
            const token = s.kind === 'public' && s.token && isPublicLinkToken(s.token) ? s.token : null;
            return (
              <div key={`${s.kind}:${s.id}`} className="community-row shared-row">
                <div className="community-block">
                  <strong>{s.kind === 'public' ? 'Public link' : s.email || s.id}</strong>
                  <span className="note">{shareEndText(s, now, (ms) => formatDateTime(ms))}</span>
                </div>
                <div className="community-row">
                  {token && (
                    <button type="button" className="btn-secondary" disabled={busy} onClick={() => copy(s, token)}>
                      {copied === s.id ? 'Copied' : 'Copy link'}
                    </button>
                  )}
                  <button type="button" className="btn-secondary" disabled={busy} onClick={() => void stop(s)}>
                    Stop
                  </button>
                </div>
              </div>
            );
          })}
          {friends.length === 0 ? (
            <p className="note">{SHARE_CARD_TEXTS.noFriends}</p>
          ) : (
            offer.length > 0 && (
              <div className="community-block">
                <h4>Share with a friend</h4>
                {offer.map((f) => (
                  <div key={f.uid} className="community-row shared-row">
                    <span>{f.email || f.uid}</span>
                    <button type="button" className="btn-primary" disabled={busy} onClick={() => void share(f)}>
                      Share
                    </button>
                  </div>
                ))}
              </div>
            )
          )}
        </>
      )}
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
    </section>
  );
}
