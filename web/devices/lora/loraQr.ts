// LoRa Alliance device QR codes ("LW:D0:JoinEUI:DevEUI:ProfileID[:Xvalue…]"), the DevEUI and
// AppKey rules, and the https pairing links another screen scans with the same camera.
// Codes are read as text: no image decoding happens here.

import { validPairToken } from '../../core/base/pairToken';
import { LORA_NAME_MAX, LORA_TEXTS } from './loraTexts';
import type { Outcome } from '../../core/base/result';

export type LoraQrReason =
  | 'empty'
  | 'contains_key'
  | 'too_long'
  | 'invalid_character'
  | 'wrong_prefix'
  | 'unsupported_schema'
  | 'missing_field'
  | 'bad_join_eui'
  | 'bad_dev_eui'
  | 'bad_profile_id'
  | 'empty_field'
  | 'unknown_extension'
  | 'duplicate_extension'
  | 'malformed_checksum'
  | 'checksum_mismatch';

export interface LoraQrCode {
  ok: true;
  joinEui: string;
  devEui: string;
  profileId: string;
  /** The first four characters of the profile id. */
  vendorId: string;
  /** The extension values, "" when the code has none. */
  serial: string;
  ownerToken: string;
  proprietary: string;
  checksumPresent: boolean;
}

export type LoraQrResult = LoraQrCode | { ok: false; reason: LoraQrReason };

const MAX_CODE_CHARS = 128;
const HEX = (n: number) => new RegExp(`^[0-9A-F]{${n}}$`);
const HEX16 = HEX(16);
const HEX32 = HEX(32);
const HEX8 = HEX(8);

/**
 * CRC-16 with initial value 0xFFFF over the low byte of each character, least significant
 * bit first with the reflected polynomial 0xA001, no final XOR (the MODBUS variant).
 */
export function loraChecksum(text: string): number {
  let crc = 0xffff;
  for (let i = 0; i < text.length; i++) {
    crc ^= text.charCodeAt(i) & 0xff;
    for (let bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >>> 1) ^ 0xa001 : crc >>> 1;
  }
  return crc;
}

const fail = (reason: LoraQrReason): LoraQrResult => ({ ok: false, reason });

/** Reads a device QR code; the reasons are checked in a fixed order, so each code has one. */
export function parseLoraQr(input: string): LoraQrResult {
  const text = typeof input === 'string' ? input.trim() : '';
  if (text === '') return fail('empty');
  // A code that carries a key (an AppKey is 32 hex digits) is never accepted, even to
  // report another fault: the key must not travel further.
  if (/[0-9A-Fa-f]{32}/.test(text)) return fail('contains_key');
  if (text.length > MAX_CODE_CHARS) return fail('too_long');
  const upper = text.toUpperCase();
  if (/[^A-Z0-9.:]/.test(upper)) return fail('invalid_character');
  const fields = upper.split(':');
  if (fields[0] !== 'LW') return fail('wrong_prefix');
  if (fields[1] !== 'D0') return fail('unsupported_schema');
  if (fields.length < 5) return fail('missing_field');
  const [, , joinEui, devEui, profileId, ...extensions] = fields;
  if (!HEX16.test(joinEui)) return fail('bad_join_eui');
  if (!HEX16.test(devEui)) return fail('bad_dev_eui');
  if (!HEX8.test(profileId)) return fail('bad_profile_id');

  const values = new Map<string, string>();
  for (const field of extensions) {
    if (field.length < 2) return fail('empty_field');
    const letter = field[0];
    if (!'COSP'.includes(letter)) return fail('unknown_extension');
    if (values.has(letter)) return fail('duplicate_extension');
    values.set(letter, field.slice(1));
  }

  const checksum = values.get('C');
  if (checksum !== undefined) {
    if (!/^[0-9A-F]{1,4}$/.test(checksum)) return fail('malformed_checksum');
    // The value is a number, so leading zeros do not matter ("0A1F" and "A1F" agree).
    const covered = fields.filter((f, i) => i < 5 || f[0] !== 'C').join(':');
    if (parseInt(checksum, 16) !== loraChecksum(covered)) return fail('checksum_mismatch');
  }

  return {
    ok: true,
    joinEui,
    devEui,
    profileId,
    vendorId: profileId.slice(0, 4),
    serial: values.get('S') ?? '',
    ownerToken: values.get('O') ?? '',
    proprietary: values.get('P') ?? '',
    checksumPresent: checksum !== undefined,
  };
}

const stripSeparators = (text: string) => text.replace(/[\s:-]/g, '').toUpperCase();

/** 16 upper-case hex digits from what was typed (spaces, colons and hyphens ignored), or null. */
export function normalizeDevEui(input: string): string | null {
  const v = stripSeparators(typeof input === 'string' ? input : '');
  return HEX16.test(v) ? v : null;
}

/** 32 upper-case hex digits from what was typed, or null. */
export function normalizeAppKey(input: string): string | null {
  const v = stripSeparators(typeof input === 'string' ? input : '');
  return HEX32.test(v) ? v : null;
}

/** The DevEUI in a scanned text: a bare DevEUI, or a valid device code's; "" when neither. */
export function devEuiFromScan(text: string): string {
  const bare = normalizeDevEui(text);
  if (bare) return bare;
  const code = parseLoraQr(text);
  return code.ok ? code.devEui : '';
}

/** The trimmed name, or the sentence saying why it cannot be used. */
export function checkSensorName(input: string, required = false): Outcome<{ name: string }> {
  const name = (typeof input === 'string' ? input : '').trim();
  if (required && name === '') return { ok: false, error: LORA_TEXTS.nameRequired };
  if (name.length > LORA_NAME_MAX) return { ok: false, error: LORA_TEXTS.nameTooLong };
  return { ok: true, name };
}

/** The pairing token of an https pairing link, or "" for anything else. */
export function pairTokenFromUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(typeof url === 'string' ? url.trim() : '');
  } catch {
    return '';
  }
  if (parsed.protocol !== 'https:') return '';
  return validPairToken(parsed.searchParams.get('pair'));
}
