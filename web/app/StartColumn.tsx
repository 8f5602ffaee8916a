// The centred column shown while there is no vessel to open: the start-up splash of a
// signed-in user, the way on when the vessel list could not be read, the first-run
// chooser, or, signed out, the sign-in screen with the demo offer.

import { lazy, Suspense, type ReactNode } from 'react';

import { FirstRunChooser } from './FirstRunChooser';
import type { StartPanel } from './routing';

const LoginScreen = lazy(() => import('../core/signin/LoginScreen'));

export const SIGNED_OUT_INTRO =
  'Sign in to access your vessels. Your data is tied to your account and synced to the cloud, so it’s available on any device — and never shared with anyone else on this one.';

export const APP_ICON_URL = 'app_icon.jpg';

export function LoadingLine({ text = 'Loading...' }: { text?: string }) {
  return (
    <p role="status" style={{ color: 'var(--accent-cyan)', textAlign: 'center', padding: 24 }}>
      {text}
    </p>
  );
}

export interface StartColumnProps {
  panel: StartPanel;
  /** The dialogs and link handlers drawn at the top of the column. */
  parts: ReactNode;
  invitations: ReactNode;
  demoBusy: boolean;
  demoError: string | null;
  onOpenDemo(): void;
  onRetry(): void;
  onSignOut(): void;
  onLoadDemoVessel(): void;
  onCreateVessel(name: string): void;
}

export function StartColumn(p: StartColumnProps) {
  return (
    <div
      style={{
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        gap: 16,
        width: '100%',
        maxWidth: 460,
        margin: '0 auto',
        padding: '32px 16px',
      }}
    >
      {p.parts}
      <img src={APP_ICON_URL} alt="" width={60} height={60} style={{ borderRadius: 14 }} />
      <h1>Quaybright</h1>
      <Panel {...p} />
    </div>
  );
}

function Panel(p: StartColumnProps) {
  switch (p.panel) {
    case 'loading':
      return <LoadingLine text="Loading your boats…" />;
    case 'unavailable':
      return (
        <div className="glass-card" style={{ display: 'flex', flexDirection: 'column', gap: 12, width: '100%' }}>
          <p role="alert">We couldn’t load your boats from the cloud.</p>
          <button type="button" className="btn-primary" onClick={p.onRetry}>
            Retry
          </button>
          <button type="button" className="btn-secondary" onClick={p.onSignOut}>
            Sign out
          </button>
        </div>
      );
    case 'chooser':
      return (
        <FirstRunChooser
          invitations={p.invitations}
          onLoadDemo={p.onLoadDemoVessel}
          onCreateVessel={p.onCreateVessel}
          onSignOut={p.onSignOut}
        />
      );
    case 'signed-out':
      // The demo comes before the sign-in form, so a small window (800 × 600) shows it
      // without scrolling past the form's fields and providers.
      return (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 16, width: '100%' }}>
          <p style={{ textAlign: 'center' }}>{SIGNED_OUT_INTRO}</p>
          {p.demoError && (
            <p role="alert" style={{ color: 'var(--accent-red)', textAlign: 'center' }}>
              {p.demoError}
            </p>
          )}
          <button type="button" className="btn-secondary" disabled={p.demoBusy} onClick={p.onOpenDemo}>
            {p.demoBusy ? 'Opening demo…' : '🎬 Try the live demo — no sign-up'}
          </button>
          <div aria-hidden="true" style={{ textAlign: 'center', color: 'var(--text-muted)' }}>
            OR
          </div>
          <Suspense fallback={<LoadingLine />}>
            <LoginScreen />
          </Suspense>
        </div>
      );
  }
}
