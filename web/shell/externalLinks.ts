// Opening links outside the page: through the desktop shell's shell-open plug-in, which
// hands the address to the operating system (the shell accepts only https, http, mailto
// and tel), or in a new browser window elsewhere. Also the community forum's addresses,
// which help and support and the social hub link to.

import { invokeNative, isDesktopShell } from './bridge';

/**
 * The community forum's base address, a build setting (VITE_QB_FORUM_URL); the maker's
 * forum otherwise. Trailing slashes are dropped so the link builders can append paths.
 */
export const FORUM_BASE_URL: string = (
  (typeof import.meta.env?.VITE_QB_FORUM_URL === 'string' && import.meta.env.VITE_QB_FORUM_URL.trim()) ||
  'https://community.quorbit.com'
).replace(/\/+$/, '');

/**
 * Asks the shell to open `url` with the operating system, optionally with a named
 * program. Rejects with the shell's failure (its sentence) unchanged.
 */
export async function openWithShell(url: string, withProgram?: string): Promise<void> {
  const args: Record<string, unknown> = { url };
  if (withProgram !== undefined) args.with = withProgram;
  await invokeNative('plugin:shell|open', args);
}

export interface ExternalLinkDeps {
  isDesktopShell(): boolean;
  openWithShell(url: string): Promise<void>;
  openWindow(url: string): void;
}

function browserWindowOpen(url: string): void {
  // "noopener": the opened page gets no handle on this one.
  globalThis.window?.open(url, '_blank', 'noopener');
}

const defaultDeps: ExternalLinkDeps = {
  isDesktopShell,
  openWithShell: (url) => openWithShell(url),
  openWindow: browserWindowOpen,
};

/**
 * Opens `url` (the forum by default) outside the page: inside the desktop shell through
 * the operating system, falling back to a new browser window when the shell refuses;
 * elsewhere in a new browser window.
 */
export async function openExternalUrl(url: string = FORUM_BASE_URL, deps: Partial<ExternalLinkDeps> = {}): Promise<void> {
  const d = { ...defaultDeps, ...deps };
  if (d.isDesktopShell()) {
    try {
      await d.openWithShell(url);
      return;
    } catch {
      // The shell could not open it (no handler, refused scheme): the web view still can.
    }
  }
  d.openWindow(url);
}

export interface ForumLink {
  label: string;
  slug: string;
  id: number;
}

export const FORUM_CATEGORIES: readonly ForumLink[] = Object.freeze([
  Object.freeze({ label: 'Device configs', slug: 'device-configs', id: 5 }),
  Object.freeze({ label: 'Wiring & installs', slug: 'wiring-installs', id: 6 }),
]);

export const FORUM_ROADMAP_TOPIC: ForumLink = Object.freeze({
  label: 'Public roadmap',
  slug: 'quaybright-is-in-beta-new-site-public-roadmap-and-where-this-is-going',
  id: 21,
});

export function forumCategoryUrl(link: Pick<ForumLink, 'slug' | 'id'>, base: string = FORUM_BASE_URL): string {
  return `${base}/c/${link.slug}/${link.id}`;
}

export function forumTopicUrl(link: Pick<ForumLink, 'slug' | 'id'>, base: string = FORUM_BASE_URL): string {
  return `${base}/t/${link.slug}/${link.id}`;
}
