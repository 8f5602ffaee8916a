// The native side learns which flood reports are genuine before it queues them: for each
// vessel the page hands it a key made from the vessel's web-hook secret, never the secret.
// The key is HMAC-SHA256 with the secret as its key over "quaybright flood key\n" + vid, as
// 64 hex digits; a report is genuine when the same HMAC made with its `k` equals the key.
// The secret and the key are never logged.

import { invokeNative, isDesktopShell } from './bridge';

const LABEL = 'quaybright flood key\n';

/** The key of `secret` for `vid` ("" for no secret). */
export async function floodKeyOf(vid: string, secret: string): Promise<string> {
  if (secret === '') return '';
  const encoder = new TextEncoder();
  const key = await globalThis.crypto.subtle.importKey('raw', encoder.encode(secret), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const mac = new Uint8Array(await globalThis.crypto.subtle.sign('HMAC', key, encoder.encode(LABEL + vid)));
  return Array.from(mac, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** What each vessel's secret was when it was last handed over, so a repeat costs nothing. */
const handed = new Map<string, string>();

/**
 * Hands the native side the key of `vid`'s web-hook secret, or tells it to forget the
 * vessel's key when `secret` is "". Outside the desktop shell, or when nothing changed since
 * the last call, it does nothing. Never rejects: without the key, genuine reports still
 * reach the page, only not ahead of other events.
 */
export async function shareFloodKey(vid: string, secret: string): Promise<void> {
  if (!vid || !isDesktopShell() || handed.get(vid) === secret) return;
  handed.set(vid, secret);
  try {
    await invokeNative('plugin:event|flood_key', { vid, key: await floodKeyOf(vid, secret) });
  } catch {
    handed.delete(vid); // asked again at the next change or read
    console.warn('The shell could not take the flood key of a vessel.');
  }
}
