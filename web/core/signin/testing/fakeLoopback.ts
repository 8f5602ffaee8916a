// A stand-in for the shell's loopback OAuth plug-in and the system browser, on the fake
// shell IPC: "plugin:oauth|start" takes port 14205 (refusing while it is held, as the
// native catcher does), "plugin:oauth|cancel" frees it, and "plugin:shell|open" hands the
// authorisation address to a scripted browser, which answers with the redirect address
// the catcher would report (or with nothing, for a user who walks away).

import { FakeShellIpc } from '../../../shell/testing/fakeShellIpc';
import type { OAuthBridge } from '../oauthLoopback';

export type FakeBrowser = (authorizeUrl: URL) => string | null;

export class FakeLoopback {
  readonly ipc = new FakeShellIpc();
  held: number | null = null;
  opened: URL[] = [];
  starts: unknown[] = [];

  constructor(public browser: FakeBrowser = () => null) {
    this.ipc.handle('plugin:oauth|start', (args) => {
      this.starts.push(args.config);
      if (this.held !== null) {
        throw 'Port 14205 on this computer is already in use, so the sign-in cannot receive its answer. Close the program that uses it and try again.';
      }
      this.held = 14205;
      return 14205;
    });
    this.ipc.handle('plugin:oauth|cancel', (args) => {
      if (this.held === args.port) this.held = null;
      return null;
    });
    this.ipc.handle('plugin:shell|open', (args) => {
      const url = new URL(String(args.url));
      this.opened.push(url);
      const answer = this.browser(url);
      if (answer !== null && this.held !== null) {
        // The catcher reports after the shell has answered the open call.
        queueMicrotask(() => this.ipc.emit('oauth://url', answer));
      }
      return null;
    });
  }

  /**
   * A bridge over this fake's IPC directly, for tests that cannot put a shell window on
   * the global object (the identity client reads `window` to choose its platform).
   */
  bridge(timeoutMs = 2000): OAuthBridge {
    const ipc = this.ipc;
    return {
      start: async (config) => Number(await ipc.invoke('plugin:oauth|start', { config })),
      cancel: (port) => ipc.invoke('plugin:oauth|cancel', { port }),
      onUrl: async (listener) => {
        const id = await ipc.listen<string>('oauth://url', (e) => listener(String(e.payload)));
        return () => void ipc.unlisten('oauth://url', id);
      },
      openUrl: (url) => ipc.invoke('plugin:shell|open', { url }),
      timeoutMs,
    };
  }

  /** True when nothing of the flow is left: the port is free and nobody listens. */
  released(): boolean {
    return this.held === null && this.ipc.listenerCount('oauth://url') === 0;
  }
}

/** An unsigned JWT with this payload (what the flows read; nobody checks a signature here). */
export function fakeIdToken(payload: Record<string, unknown>): string {
  const enc = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
  return `${enc({ alg: 'none', typ: 'JWT' })}.${enc(payload)}.`;
}
