// Device ids. Each form tells what kind of device a record is, and a router's id follows its
// hardware so that the same router added twice (or from two phones) lands on one record.

import { randomId } from '../base/secureRandom';

/** Up to 9 base-36 characters from a non-cryptographic number: these ids are not secrets. */
function shortBase36(random: () => number): string {
  return random().toString(36).slice(2, 11);
}

export const newShellyDeviceId = (random: () => number = Math.random): string => `mgt_sh_${shortBase36(random)}`;

export const newLinktapDeviceId = (random: () => number = Math.random): string => `mgt_lt_${shortBase36(random)}`;

export const newGpsSourceId = (id9: (n: number) => string = randomId): string => `mgt_gps_${id9(9)}`;

/**
 * A router's id: its hardware address when that gives exactly 12 hex digits, else its
 * serial number (a–z and 0–9, at least 8 of them, the first 40 kept), else the 9 random
 * characters the caller passes (text, or a source that makes them).
 */
export function routerDeviceId(
  mac: string | null | undefined,
  random: string | ((n: number) => string) = randomId,
  serial?: string | null,
): string {
  const hex = (mac ?? '').toLowerCase().replace(/[^0-9a-f]/g, '');
  if (hex.length === 12) return `mgt_net_${hex}`;
  const sn = (serial ?? '').toLowerCase().replace(/[^a-z0-9]/g, '');
  if (sn.length >= 8) return `mgt_net_${sn.slice(0, 40)}`;
  return `mgt_net_${typeof random === 'string' ? random : random(9)}`;
}
