// The hub link's view hooks for position: the live GPS long poll on the watch screens, the
// GPS-health documents while the anchor watch is armed, and the watch lease.

import { useEffect, useRef } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { isHubServed } from '../../core/cloud/cloudEnvironment';
import { subscribeDoc } from '../../core/feed/listeners';
import {
  GpsLiveFeedPoller,
  clearGpsHeartbeat,
  parseGpsHeartbeat,
  storeGpsHeartbeat,
} from '../../core/store/gpsLiveFeed';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import { hubGpsLive, type HubContext } from '../../hub';
import { hubReadGpsSources } from '../position/sources';
import { watchesArmed } from '../position/watchState';
import { applyLiveFix, hubLiveFeedTarget, isRealVessel, watchLeaseWanted } from './liveFeed';
import { WatchLeaseScheduler, requestHubWatchLease } from './watchLease';
import { navigationEnvironment } from '../navigationEnvironment';

const LIVE_WAIT_SECS = 25;

const pageHidden = (): boolean => typeof document !== 'undefined' && document.visibilityState === 'hidden';
const pageFocused = (): boolean => typeof document === 'undefined' || typeof document.hasFocus !== 'function' || document.hasFocus();

function onDocument(event: string, fn: () => void): () => void {
  if (typeof document === 'undefined') return () => {};
  document.addEventListener(event, fn);
  return () => document.removeEventListener(event, fn);
}

export function useHubGpsLiveFeed(view: string): void {
  const viewRef = useRef(view);
  viewRef.current = view;
  const evaluateRef = useRef<() => void>(() => {});

  useEffect(() => {
    const env = navigationEnvironment().position;
    let target: HubContext | null = null;
    let lastVid: string | null = null;
    const poller = new GpsLiveFeedPoller({
      clock: env.clock,
      poll: async (since) => {
        const t = target;
        if (!t) return { kind: 'unreachable' };
        return hubGpsLive({ since: since || undefined, waitSecs: LIVE_WAIT_SECS }, t);
      },
      onFix: (fix) => applyLiveFix(fix, getDevices(), navigationEnvironment().position.clock.now()),
      onHeartbeat: (hb) => storeGpsHeartbeat(hb, navigationEnvironment().position.clock.now()),
    });
    const evaluate = () => {
      const vid = getActiveVehicleId();
      if (lastVid !== null && vid !== lastVid) clearGpsHeartbeat();
      lastVid = vid;
      target = hubLiveFeedTarget({
        view: viewRef.current,
        vid,
        devices: getDevices(),
        canDialLan: navigationEnvironment().position.canDialLan(),
        hubServed: isHubServed(),
      });
      poller.setActive(target !== null);
    };
    evaluateRef.current = evaluate;
    poller.setVisible(!pageHidden());
    evaluate();
    const offSettings = onWindowEvent(WINDOW_EVENTS.settingsUpdated, evaluate);
    const offVisible = onDocument('visibilitychange', () => poller.setVisible(!pageHidden()));
    return () => {
      offSettings();
      offVisible();
      poller.stop();
      evaluateRef.current = () => {};
    };
  }, []);

  useEffect(() => evaluateRef.current(), [view]);
}

/** The key of the health subscriptions: empty while the anchor watch is not armed on a real vessel. */
function healthKey(): { vid: string; ids: string[] } | null {
  const vid = getActiveVehicleId();
  if (!isRealVessel(vid) || !watchesArmed().anchorArmed) return null;
  return { vid, ids: hubReadGpsSources(getDevices()).map((s) => s.id) };
}

export function useGpsHealthDocs(): void {
  useEffect(() => {
    let key = '';
    let unsubs: Array<() => void> = [];
    const rebuild = () => {
      const want = healthKey();
      const next = want ? JSON.stringify(want) : '';
      if (next === key) return;
      key = next;
      for (const u of unsubs.splice(0)) u();
      if (!want) return;
      unsubs = want.ids.map((id) =>
        subscribeDoc(`vehicles/${want.vid}/gpsHealth/${id}`, (snap) => {
          // A health document carries its own time; one without is ignored.
          const hb = parseGpsHeartbeat(snap.exists() ? snap.data() : undefined);
          if (hb) storeGpsHeartbeat(hb, navigationEnvironment().position.clock.now());
        }),
      );
    };
    rebuild();
    const off = onWindowEvent(WINDOW_EVENTS.settingsUpdated, rebuild);
    return () => {
      off();
      for (const u of unsubs.splice(0)) u();
    };
  }, []);
}

const INTERACTIONS = ['pointerdown', 'keydown', 'touchstart', 'wheel'] as const;

export function useHubWatchLease(view: string): void {
  const viewRef = useRef(view);
  viewRef.current = view;
  const evaluateRef = useRef<() => void>(() => {});

  useEffect(() => {
    const scheduler = new WatchLeaseScheduler({ clock: navigationEnvironment().position.clock, request: requestHubWatchLease });
    const evaluate = () => scheduler.setActive(watchLeaseWanted(viewRef.current, getActiveVehicleId(), getDevices()));
    evaluateRef.current = evaluate;
    scheduler.setVisible(!pageHidden());
    scheduler.setFocused(pageFocused());
    evaluate();
    const offs: Array<() => void> = [
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, evaluate),
      onDocument('visibilitychange', () => scheduler.setVisible(!pageHidden())),
    ];
    if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
      const focus = () => scheduler.setFocused(true);
      const blur = () => scheduler.setFocused(false);
      const touch = () => scheduler.noteInteraction();
      window.addEventListener('focus', focus);
      window.addEventListener('blur', blur);
      for (const e of INTERACTIONS) window.addEventListener(e, touch, { passive: true });
      offs.push(() => {
        window.removeEventListener('focus', focus);
        window.removeEventListener('blur', blur);
        for (const e of INTERACTIONS) window.removeEventListener(e, touch);
      });
    }
    return () => {
      for (const off of offs) off();
      scheduler.stop();
      evaluateRef.current = () => {};
    };
  }, []);

  useEffect(() => evaluateRef.current(), [view]);
}
