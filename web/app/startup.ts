// The entry module's start-up steps, each apart so that tests can run it on its own with
// a storage, a window and a renderer they hand in.

import { isPlainObject } from '../core/base/guards';
import { type StorageLike } from '../core/base/webStorage';

/**
 * Turns local polling on for installs made before it was a setting: when a gateway
 * address is stored and either no LinkTap valve is listed or at least one listed valve is
 * enabled. Any failure leaves storage as it was.
 */
export function migrateLocalPolling(storage: StorageLike): void {
  try {
    let devices: unknown = [];
    try {
      devices = JSON.parse(storage.getItem('lt_devices') ?? '[]');
    } catch {
      devices = [];
    }
    const valves = (Array.isArray(devices) ? devices : []).filter(
      (d): d is Record<string, unknown> => isPlainObject(d) && d.type === 'linktap_valve',
    );
    const gateway = storage.getItem('lt_gateway_ip');
    const anyValveOn = valves.length === 0 || valves.some((v) => v.enabled !== false);
    if (anyValveOn && gateway !== null && gateway.trim() !== '') storage.setItem('lt_is_local_polling', 'true');
  } catch {
    // Storage unreachable: the step is skipped.
  }
}

export interface MountableRoot {
  render(node: unknown): void;
}

export interface RootHolder<R extends MountableRoot> {
  _reactRoot?: R;
}

/**
 * Mounts the page once per window: a second load of the entry module in the same window
 * (a development reload) renders into the root kept on the window instead of creating a
 * second tree on the same element.
 */
export function mountOnce<R extends MountableRoot>(
  holder: RootHolder<R>,
  element: Element | null,
  createRoot: (element: Element) => R,
  node: unknown,
): R | null {
  let root = holder._reactRoot;
  if (!root) {
    if (!element) return null;
    root = createRoot(element);
    holder._reactRoot = root;
  }
  root.render(node);
  return root;
}

export interface OfflineLeftovers {
  serviceWorker?: { getRegistrations(): Promise<readonly { unregister(): Promise<boolean> }[]> } | null;
  caches?: { keys(): Promise<string[]>; delete(name: string): Promise<boolean> } | null;
}

/**
 * Older web builds installed a caching service worker; this build never uses one, so
 * every registration and every cache goes. Failures (and a web view without either
 * interface) are ignored.
 */
export async function removeOfflineLeftovers(env: OfflineLeftovers): Promise<void> {
  const jobs: Promise<unknown>[] = [];
  try {
    if (env.serviceWorker && typeof env.serviceWorker.getRegistrations === 'function') {
      jobs.push(
        env.serviceWorker
          .getRegistrations()
          .then((regs) => Promise.all(regs.map((r) => r.unregister().catch(() => false)))),
      );
    }
  } catch {
    // The interface exists but refuses (an insecure context): nothing to remove.
  }
  try {
    if (env.caches && typeof env.caches.keys === 'function') {
      const store = env.caches;
      jobs.push(store.keys().then((names) => Promise.all(names.map((n) => store.delete(n).catch(() => false)))));
    }
  } catch {
    // As above.
  }
  await Promise.allSettled(jobs);
}

/**
 * Applies the web-font stylesheet, which the page names for print only so that the first
 * paint never waits for the font service: at once when it has already arrived, else when it
 * does. The text shows in the fallback fonts until then, as the stylesheet's swap display asks.
 */
export function applyWebFontsWhenLoaded(doc: Document): void {
  const link = doc.querySelector<HTMLLinkElement>('link[data-qb-web-fonts]');
  if (!link || link.media === 'all') return;
  const apply = () => {
    link.media = 'all';
  };
  if (link.sheet) apply();
  else link.addEventListener('load', apply, { once: true });
}
