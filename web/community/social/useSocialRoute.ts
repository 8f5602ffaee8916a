// The social hub's route as screen state that follows the address: read at mount, pushed
// with each move, re-read on the browser's back and forward, and taken from the
// `navigate_social` window event. Leaving the hub takes the route out of the address a
// moment later, unless the hub is mounted again first (a remount keeps the route).

import { useCallback, useEffect, useState } from 'react';

import { parseSocialRoute } from '../../core/alerts/index';
import type { TimerHandle } from '../../core/base/clock';
import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { communityEnvironment } from '../communityEnvironment';
import { DEFAULT_SOCIAL_ROUTE, hrefWithRoute, hrefWithoutRoute, routeFromHref, type SocialRoute } from './hubRoute';

// One hub is mounted at a time; its pending clean-up is shared with the next mount.
let pendingStrip: TimerHandle | null = null;

function currentRoute(): SocialRoute {
  const win = communityEnvironment().window();
  return win ? routeFromHref(win.location.href) : DEFAULT_SOCIAL_ROUTE;
}

export function useSocialRoute(): { route: SocialRoute; go(route: SocialRoute): void } {
  const [route, setRoute] = useState<SocialRoute>(currentRoute);

  useEffect(() => {
    const env = communityEnvironment();
    if (pendingStrip !== null) {
      env.clock.clearTimeout(pendingStrip);
      pendingStrip = null;
    }
    const win = env.window();
    const onPop = () => setRoute(currentRoute());
    win?.addEventListener('popstate', onPop);
    const stopNavigate = onWindowEvent(WINDOW_EVENTS.navigateSocial, (detail) => {
      const next = parseSocialRoute(detail);
      if (next) setRoute(next);
    });
    return () => {
      win?.removeEventListener('popstate', onPop);
      stopNavigate();
      pendingStrip = env.clock.setTimeout(() => {
        pendingStrip = null;
        const w = env.window();
        const next = w ? hrefWithoutRoute(w.location.href) : null;
        if (w && next !== null) w.history.replaceState(null, '', next);
      }, 0);
    };
  }, []);

  const go = useCallback((next: SocialRoute) => {
    const win = communityEnvironment().window();
    if (win) win.history.pushState(null, '', hrefWithRoute(win.location.href, next));
    setRoute(next);
  }, []);

  return { route, go };
}
