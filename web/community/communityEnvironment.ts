// What the community screens need from the page around them, behind one seam: the clock,
// the cloud call options (tests point them at the fake cloud), session storage for parked
// link tokens, the page's address and history, the share site's host, the system share
// sheet and clipboard, the image decoder the photo resizer draws with, and how the page
// leaves for another address. Tests replace parts of it.

import { systemClock, type Clock } from '../core/base/clock';
import type { StorageLike } from '../core/base/webStorage';
import type { CloudFetch, IdTokenSource } from '../core/cloud/cloudClient';
import { SHARE_HOST } from '../navigation/index';
import { createOverrideSeam, isDesktopShell, openExternalUrl } from '../shell/index';

/** The part of the page's window the hub's routing and the link takers use. */
export interface AddressWindowLike {
  location: { href: string };
  history: {
    pushState(data: unknown, unused: string, url: string): void;
    replaceState(data: unknown, unused: string, url: string): void;
  };
  addEventListener(name: string, listener: (e: Event) => void): void;
  removeEventListener(name: string, listener: (e: Event) => void): void;
}

/** A decoded picture the resizer can draw: its size and a way to draw it at a size. */
export interface DecodedImage {
  width: number;
  height: number;
  /** Draws the picture at width × height and encodes it; null when the encoder gives nothing. */
  encodeJpeg(width: number, height: number, quality: number): Promise<Blob | null>;
  release(): void;
}

export interface ShareData {
  text: string;
}

export interface CommunityEnvironment {
  clock: Clock;
  /** Replaces the page's fetch for the community calls (tests); undefined: the page's own. */
  fetchFn: CloudFetch | undefined;
  /** Replaces the signed-in user's identity token (tests); undefined: the registered source. */
  getIdToken: IdTokenSource | undefined;
  /** Session storage; null where it cannot be reached. */
  session(): StorageLike | null;
  window(): AddressWindowLike | null;
  /** The host of the public share site (status pages, shared positions). */
  shareHost: string;
  /** The system share sheet, or null where there is none (WebKitGTK has none). */
  share: ((data: ShareData) => Promise<void>) | null;
  /** Copies a text; rejects where the clipboard refuses. */
  copyText(text: string): Promise<void>;
  /** Decodes an image file; rejects when it is no image the page can read. */
  decodeImage(file: Blob): Promise<DecodedImage>;
  /** Makes an address for downloaded image bytes. */
  objectUrl(blob: Blob): string;
  /**
   * Leaves the application for `url` (the status page). The desktop window holds the native
   * bridge, so there the address opens outside; a browser copy replaces its own location.
   */
  leaveFor(url: string): void;
  /** Opens a web address outside the application (a marina's menu): the shell's open on the desktop. */
  openExternal(url: string): void;
}

function platformSession(): StorageLike | null {
  try {
    return (globalThis as { sessionStorage?: StorageLike }).sessionStorage ?? null;
  } catch {
    return null;
  }
}

function platformWindow(): AddressWindowLike | null {
  const w = (globalThis as { window?: AddressWindowLike }).window;
  return w && w.location && w.history ? w : null;
}

function platformShare(): CommunityEnvironment['share'] {
  const nav = (globalThis as { navigator?: Navigator }).navigator;
  if (!nav || typeof nav.share !== 'function') return null;
  return (data) => nav.share(data);
}

async function platformCopy(text: string): Promise<void> {
  const clipboard = (globalThis as { navigator?: Navigator }).navigator?.clipboard;
  if (!clipboard || typeof clipboard.writeText !== 'function') throw new Error('no clipboard');
  await clipboard.writeText(text);
}

async function platformDecode(file: Blob): Promise<DecodedImage> {
  const bitmap = await createImageBitmap(file);
  return {
    width: bitmap.width,
    height: bitmap.height,
    release: () => bitmap.close(),
    encodeJpeg: (width, height, quality) =>
      new Promise<Blob | null>((resolve) => {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        if (!context) return resolve(null);
        context.drawImage(bitmap, 0, 0, width, height);
        canvas.toBlob((blob) => resolve(blob), 'image/jpeg', quality);
      }),
  };
}

function platformLeave(url: string): void {
  if (isDesktopShell()) {
    void openExternalUrl(url);
    return;
  }
  (globalThis as { location?: Location }).location?.replace(url);
}

function platformCommunityEnvironment(): CommunityEnvironment {
  return {
    clock: systemClock,
    fetchFn: undefined,
    getIdToken: undefined,
    session: platformSession,
    window: platformWindow,
    shareHost: SHARE_HOST,
    share: platformShare(),
    copyText: platformCopy,
    decodeImage: platformDecode,
    objectUrl: (blob) => URL.createObjectURL(blob),
    leaveFor: platformLeave,
    openExternal: (url) => void openExternalUrl(url),
  };
}

const seam = createOverrideSeam(platformCommunityEnvironment);

export function communityEnvironment(): CommunityEnvironment {
  return seam.current();
}

/** Replaces some services until the returned function puts the previous ones back. */
export function setCommunityEnvironment(replacement: Partial<CommunityEnvironment>): () => void {
  return seam.replace(replacement);
}
