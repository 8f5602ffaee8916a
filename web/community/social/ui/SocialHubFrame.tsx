// The social hub's frame: one row (the section buttons, the "You" button and the vessel
// menu) above the section's content.

import type { ReactNode } from 'react';

import { primaryTabLabel } from '../../../core/views/viewWords';
import { VesselMenu } from '../../../core/vesselMenu/index';
import { HUB_NAV, hubSection, unreadTitle, type SocialRoute } from '../hubRoute';

export interface SocialHubFrameProps {
  route: SocialRoute;
  go(route: SocialRoute): void;
  /** Conversations with something new. */
  unread: number;
  /** What the round "You" button shows: an image address, or null for the word. */
  youPhoto?: string | null;
  children?: ReactNode;
}

export function SocialHubFrame({ route, go, unread, youPhoto = null, children }: SocialHubFrameProps) {
  const current = hubSection(route);
  const onYou = current === 'you';
  return (
    <div className="social-hub">
      <div className="social-hub-row">
        <nav className="social-hub-nav" aria-label={primaryTabLabel('friends')}>
          {HUB_NAV.map((b) => {
            const here = b.section === current;
            return (
              <button
                key={b.section}
                type="button"
                className={here ? 'social-hub-tab social-hub-tab-current' : 'social-hub-tab'}
                aria-current={here ? 'page' : undefined}
                onClick={() => go(b.route)}
              >
                {b.label}
                {b.section === 'chats' && unread > 0 && (
                  <span className="social-hub-badge" title={unreadTitle(unread)} aria-label={unreadTitle(unread)}>
                    {unread}
                  </span>
                )}
              </button>
            );
          })}
        </nav>
        <button
          type="button"
          className={onYou ? 'social-hub-you social-hub-tab-current' : 'social-hub-you'}
          aria-label="You — how you appear to others"
          aria-current={onYou ? 'page' : undefined}
          onClick={() => go({ at: 'you' })}
        >
          {youPhoto ? <img src={youPhoto} alt="" width={28} height={28} /> : 'You'}
        </button>
        <VesselMenu />
      </div>
      <div className="social-hub-content">{children}</div>
    </div>
  );
}
