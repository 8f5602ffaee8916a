// The relay's link to a hub that runs as its own process (local mode), where no test can
// hand the cloud the hub's in-process link. The hub counts as connected while its LAN door
// answers a ping; the moment it does again after a gap the cloud connects it, which sends
// the commands held meanwhile. Relayed calls go to that door with one of the vessel's
// member keys, marked as relayed so the hub records the door the page used.

import { RELAYED_HEADER } from '../hub/fakeHub';
import type { FakeCloudHub, HubLink } from './routes/hub';

export interface HubWatchOptions {
  vid: string;
  /** The hub's LAN door, "http://127.0.0.1:PORT". */
  url: string;
  intervalMs?: number;
  /** How long one ping or relayed call may take. */
  timeoutMs?: number;
}

export interface HubWatch {
  /** Whether the hub answered the last ping. */
  readonly linked: boolean;
  stop(): void;
}

export function watchHubAt(hubs: FakeCloudHub, opts: HubWatchOptions): HubWatch {
  const intervalMs = opts.intervalMs ?? 1000;
  const timeoutMs = opts.timeoutMs ?? 15_000;
  const base = opts.url.replace(/\/+$/, '');
  let linked = false;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const link: HubLink = {
    async deliver({ method, path, body }) {
      const key = hubs.keysOf(opts.vid)[0] ?? '';
      try {
        const res = await fetch(base + path, {
          method,
          headers: { 'Content-Type': 'application/json', 'X-MGTL-Key': key, [RELAYED_HEADER]: '1' },
          body: body === undefined ? undefined : JSON.stringify(body),
          signal: AbortSignal.timeout(timeoutMs),
        });
        return { status: res.status, text: await res.text() };
      } catch (e) {
        // Gone before the next ping noticed: from now on the relay holds what it is given.
        if (linked) {
          linked = false;
          hubs.disconnect(opts.vid);
        }
        throw e;
      }
    },
    // The hub process took its members' keys on its command line.
    setMemberKeys() {},
  };

  async function ping(): Promise<boolean> {
    try {
      const res = await fetch(`${base}/api/hub/ping`, { signal: AbortSignal.timeout(Math.min(timeoutMs, intervalMs * 2)) });
      await res.arrayBuffer();
      return res.ok;
    } catch {
      return false;
    }
  }

  async function tick(): Promise<void> {
    const up = await ping();
    if (stopped) return;
    if (up && !linked) {
      linked = true;
      await hubs.connect(opts.vid, link).catch(() => {});
    } else if (!up && linked) {
      linked = false;
      hubs.disconnect(opts.vid);
    } else if (up) {
      hubs.heard(opts.vid);
    }
    if (!stopped) timer = setTimeout(() => void tick(), intervalMs);
  }

  void tick();
  return {
    get linked() {
      return linked;
    },
    stop() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
    },
  };
}
