// The application frame: the banners and dialogs, the header with the vessel menu, the
// content with the current view's screen, and the tab bar. Which view is shown and what
// the header and tab bar say come from routing.ts; the screens come from the registry.

import { Suspense, useEffect, useRef, useState, type ReactNode } from 'react';

import { floodWatchState } from '../core/alarm';
import { readKey, writeKey } from '../core/base/webStorage';
import { formatTime } from '../core/store/vesselTime';
import { primaryTabOf } from '../core/views/viewWords';
import { lastPageEnd } from '../shell/index';
import { OPEN_VIEW_KEY, pageReloadedText, parseRoute, routeText } from './pageReload';
import { VesselMenu } from '../core/vesselMenu/VesselMenu';
import type { ScreenProps } from './frameTypes';
import {
  headerTitle,
  isFullScreenView,
  isModeView,
  isNarrowWidth,
  NARROW_MAX_WIDTH_PX,
  tabsFor,
  unreadBadgeTitle,
} from './routing';
import { screenFor } from './screenRegistry';
import { APP_ICON_URL, LoadingLine } from './StartColumn';

function currentWidthNarrow(): boolean {
  const w = globalThis.window;
  if (!w) return false;
  if (typeof w.matchMedia === 'function') return w.matchMedia(`(max-width: ${NARROW_MAX_WIDTH_PX}px)`).matches;
  return isNarrowWidth(w.innerWidth);
}

/** Whether the window is 640 px wide or less, following the window as it is resized. */
export function useNarrowWindow(): boolean {
  const [narrow, setNarrow] = useState(currentWidthNarrow);
  useEffect(() => {
    const w = globalThis.window;
    if (!w) return;
    if (typeof w.matchMedia === 'function') {
      const query = w.matchMedia(`(max-width: ${NARROW_MAX_WIDTH_PX}px)`);
      const onChange = () => setNarrow(query.matches);
      query.addEventListener('change', onChange);
      onChange();
      return () => query.removeEventListener('change', onChange);
    }
    const onResize = () => setNarrow(isNarrowWidth(w.innerWidth));
    w.addEventListener('resize', onResize);
    return () => w.removeEventListener('resize', onResize);
  }, []);
  return narrow;
}

function Header() {
  const title = headerTitle(useNarrowWindow());
  return (
    <header style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '12px 16px' }}>
      <img src={APP_ICON_URL} alt="" width={45} height={45} style={{ borderRadius: 10 }} />
      <h1 style={{ fontSize: title.fontSize, flex: 1, letterSpacing: '0.04em' }}>{title.text}</h1>
      <VesselMenu />
    </header>
  );
}

/**
 * Keeps the open view in storage, and after the shell loaded the page again because its web
 * process ended, opens the view that was open then and says in one line what happened.
 */
function usePageReload(screen: ScreenProps): { line: string | null; dismiss(): void } {
  const [saved] = useState(() => parseRoute(readKey(OPEN_VIEW_KEY)));
  const [line, setLine] = useState<string | null>(null);
  const { view, section, tab } = screen.route;
  const current = routeText({ view, section, tab });
  const [initial] = useState(current);
  const currentRef = useRef(current);
  currentRef.current = current;
  useEffect(() => {
    writeKey(OPEN_VIEW_KEY, current);
  }, [current]);
  const navigateRef = useRef(screen.navigate);
  navigateRef.current = screen.navigate;
  useEffect(() => {
    let live = true;
    void lastPageEnd().then((end) => {
      if (!live || !end) return;
      // The user may have moved on meanwhile; then their choice stands.
      if (saved && currentRef.current === initial) navigateRef.current(saved);
      setLine(pageReloadedText(end, formatTime(end.at, { hour: '2-digit', minute: '2-digit', second: '2-digit' }), floodWatchState().episodes.length > 0));
    });
    return () => {
      live = false;
    };
  }, [saved, initial]);
  return { line, dismiss: () => setLine(null) };
}

export interface AppFrameProps {
  screen: ScreenProps;
  /** Banners, dialogs and link handlers above the header. */
  parts: ReactNode;
  updateReadyBar: ReactNode;
  eventSimulator: ReactNode;
  alarmAckDialog: ReactNode;
  unreadCount: number;
  /** The background work that runs as components (the valve watches); draws nothing visible. */
  background?: ReactNode;
}

export function AppFrame({ screen, parts, updateReadyBar, eventSimulator, alarmAckDialog, unreadCount, background }: AppFrameProps) {
  const view = screen.route.view;
  const Screen = screenFor(view);
  const activeTab = primaryTabOf(view);
  const badge = unreadBadgeTitle(unreadCount);
  const reload = usePageReload(screen);

  return (
    <div style={{ display: 'flex', flexDirection: 'column', flex: 1, minHeight: 0 }}>
      {parts}
      {reload.line && (
        <div role="status" data-testid="page-reloaded" className="glass-card" style={{ display: 'flex', gap: 12, alignItems: 'center', margin: '8px 16px', padding: '8px 12px' }}>
          <span style={{ flex: 1 }}>{reload.line}</span>
          <button type="button" className="btn-secondary" aria-label="Dismiss" onClick={reload.dismiss}>
            ✕
          </button>
        </div>
      )}
      {!isFullScreenView(view) && <Header />}
      {updateReadyBar}
      {eventSimulator}
      <main style={{ flex: 1, overflowY: 'auto', minHeight: 0 }}>
        {!screen.socialOnly && background}
        {alarmAckDialog}
        <Suspense fallback={<LoadingLine />}>
          <Screen key={view} {...screen} active />
        </Suspense>
      </main>
      {!isModeView(view) && (
        <nav className="tabbar" aria-label="Main">
          {tabsFor(screen.socialOnly).map((t) => (
            <button
              key={t.tab}
              type="button"
              className={activeTab === t.tab ? 'active' : undefined}
              aria-current={activeTab === t.tab ? 'page' : undefined}
              onClick={() => screen.navigate({ view: t.tab })}
            >
              <span className="tab-icon" aria-hidden="true">
                {t.icon}
              </span>
              <span>{t.label}</span>
              {t.tab === 'friends' && badge && (
                <span
                  title={badge}
                  aria-label={badge}
                  style={{
                    position: 'absolute',
                    top: 4,
                    right: 'calc(50% - 22px)',
                    minWidth: 18,
                    padding: '0 5px',
                    borderRadius: 9,
                    fontSize: '0.65rem',
                    lineHeight: '18px',
                    color: '#fff',
                    background: 'var(--accent-red)',
                  }}
                >
                  {unreadCount}
                </span>
              )}
            </button>
          ))}
        </nav>
      )}
    </div>
  );
}
