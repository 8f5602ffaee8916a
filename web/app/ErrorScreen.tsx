// The last line of defence: an error thrown while drawing anything below this component
// replaces the whole application with the error's message and stack. There is no way back
// but reloading, so a half-drawn screen never keeps running.

import { Component, type ErrorInfo, type ReactNode } from 'react';

interface State {
  error: unknown;
  failed: boolean;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return `${error.message}\n${error.stack ?? ''}`;
  try {
    return `${String(error)}\n`;
  } catch {
    return 'Unknown error\n';
  }
}

export class ErrorScreen extends Component<{ children?: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    // Goes to the console, where the diagnostic capture keeps it for support reports.
    console.error('App error', error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div
        role="alert"
        style={{
          minHeight: '100vh',
          boxSizing: 'border-box',
          padding: 24,
          background: '#0a0f1d',
          color: '#ff4444',
          fontFamily: 'monospace',
        }}
      >
        <h1 style={{ color: '#ff6666', marginBottom: 16 }}>⚠️ App Error</h1>
        <pre style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }}>{errorText(this.state.error)}</pre>
      </div>
    );
  }
}
