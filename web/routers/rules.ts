// Checks of what a user types for a router: hardware addresses and port-forward rules.

import type { PortForward } from './drivers/types';

export function isValidMac(text: unknown): boolean {
  return typeof text === 'string' && /^[0-9a-f]{2}(:[0-9a-f]{2}){5}$/i.test(text.trim());
}

/** The first failing check's text, or null when the rule can be sent. */
export function validatePortForward(rule: Pick<PortForward, 'destIp' | 'srcPort' | 'destPort'>): string | null {
  if (!/^\d{1,3}(\.\d{1,3}){3}$/.test(String(rule.destIp ?? '').trim())) return 'Enter the device’s IP address on this network.';
  const port = String(rule.srcPort || rule.destPort || '').trim();
  const m = /^(\d{1,5})(-\d{1,5})?$/.exec(port);
  if (!m) return 'Enter a port number (or a range like 8000-8010).';
  const first = Number(m[1]);
  if (first < 1 || first > 65535) return 'Port numbers run from 1 to 65535.';
  return null;
}
