// The address rules of alert destinations: each channel's address is normalised before it
// is stored, and an address that fails its rule makes the destination invalid. A web hook
// is called by the cloud, so its rule keeps the cloud from being pointed at private,
// loopback or local-network hosts, and at plain HTTP.

import type { Channel } from './categories';

export function normalizeEmail(text: string): string | null {
  const v = text.trim().toLowerCase();
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v) ? v : null;
}

/** The plus (when the text began with one) and the digits: 7 to 15 of them. */
export function normalizePhone(text: string): string | null {
  const t = text.trim();
  const digits = t.replace(/\D/g, '');
  if (digits.length < 7 || digits.length > 15) return null;
  return (t.startsWith('+') ? '+' : '') + digits;
}

const MAX_WEBHOOK_CHARS = 2048;
const LOCAL_SUFFIXES = ['.localhost', '.local', '.internal', '.home.arpa'];

/** 0/8, 10/8, 127/8, 100.64/10, 169.254/16, 172.16/12, 192.168/16, 192.0/16, 198.18/15 and 224 up. */
function isNonPublicIpv4(parts: number[]): boolean {
  const [a, b] = parts;
  if (a === 0 || a === 10 || a === 127 || a >= 224) return true;
  if (a === 100 && b >= 64 && b <= 127) return true;
  if (a === 169 && b === 254) return true;
  if (a === 172 && b >= 16 && b <= 31) return true;
  if (a === 192 && (b === 168 || b === 0)) return true;
  if (a === 198 && (b === 18 || b === 19)) return true;
  return false;
}

/**
 * A public https address without credentials, as stored (the parsed address without its
 * fragment), or null. The address is stored in its parsed form so that the host the cloud
 * dials is the host checked here (`0x7f.1` and `2130706433` both parse as 127.0.0.1).
 */
export function normalizeWebhookUrl(text: string): string | null {
  const t = text.trim();
  if (t === '' || t.length > MAX_WEBHOOK_CHARS) return null;
  let url: URL;
  try {
    url = new URL(t);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  const host = url.hostname.toLowerCase().replace(/\.$/, '');
  if (host === '' || host === 'localhost' || host.includes(':') || host.startsWith('[')) return null;
  if (LOCAL_SUFFIXES.some((s) => host.endsWith(s))) return null;
  if (/^[\d.]+$/.test(host)) {
    const parts = host.split('.');
    if (parts.length !== 4 || parts.some((p) => p === '')) return null;
    const octets = parts.map(Number);
    if (octets.some((o) => !Number.isInteger(o) || o > 255)) return null;
    if (isNonPublicIpv4(octets)) return null;
  } else if (!host.includes('.')) {
    return null;
  }
  url.hash = '';
  return url.href;
}

/** The channel's rule applied to `text`; null when the address is not valid for it. */
export function normalizeAddress(channel: Channel, text: unknown): string | null {
  if (typeof text !== 'string') return null;
  switch (channel) {
    case 'email':
      return normalizeEmail(text);
    case 'sms':
    case 'whatsapp':
    case 'voice':
      return normalizePhone(text);
    case 'push': {
      const v = text.trim();
      return v === '' ? null : v;
    }
    case 'webhook':
      return normalizeWebhookUrl(text);
  }
}
