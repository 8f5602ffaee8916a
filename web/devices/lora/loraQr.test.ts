import { describe, expect, it } from 'vitest';

import { checkSensorName, devEuiFromScan, loraChecksum, normalizeAppKey, normalizeDevEui, pairTokenFromUrl, parseLoraQr } from './loraQr';

// CRC-16/MODBUS computed the other way round from the product's: MSB first with the plain
// polynomial 0x8005 over bit-reversed bytes, the result reversed. Agreeing with it (and
// with the catalogue check value) shows the product's reflected form is the right CRC.
const reverseBits = (v: number, width: number) => {
  let out = 0;
  for (let i = 0; i < width; i++) if (v & (1 << i)) out |= 1 << (width - 1 - i);
  return out;
};
function modbusCrc(text: string): number {
  let crc = 0xffff;
  for (const ch of text) {
    crc ^= reverseBits(ch.charCodeAt(0) & 0xff, 8) << 8;
    for (let i = 0; i < 8; i++) crc = crc & 0x8000 ? ((crc << 1) ^ 0x8005) & 0xffff : (crc << 1) & 0xffff;
  }
  return reverseBits(crc, 16);
}

const JOIN = '70B3D57ED0000001';
const DEV = 'A84041000181C0DE';
const PROFILE = 'A8400001';
const BASE = `LW:D0:${JOIN}:${DEV}:${PROFILE}`;
const withChecksum = (fields: string, checksum = modbusCrc(fields).toString(16).toUpperCase()) => `${fields}:C${checksum}`;

describe('the checksum', () => {
  it('is CRC-16/MODBUS', () => {
    expect(modbusCrc('123456789')).toBe(0x4b37);
    expect(loraChecksum('123456789')).toBe(0x4b37);
    expect(loraChecksum(BASE + ':SSN0042')).toBe(modbusCrc(BASE + ':SSN0042'));
  });
});

describe('parseLoraQr refuses', () => {
  it.each([
    { what: 'nothing', code: '', reason: 'empty' },
    { what: 'blanks', code: '   ', reason: 'empty' },
    { what: 'a code with an AppKey in it', code: `${BASE}:P00112233445566778899AABBCCDDEEFF`, reason: 'contains_key' },
    { what: '32 hex digits anywhere, even in lower case', code: 'note 00112233445566778899aabbccddeeff', reason: 'contains_key' },
    { what: 'a key in an over-long text', code: 'x'.repeat(200) + '00112233445566778899AABBCCDDEEFF', reason: 'contains_key' },
    { what: 'more than 128 characters', code: `${BASE}:S${'Q'.repeat(100)}`, reason: 'too_long' },
    { what: 'an over-long text of bad characters', code: 'é'.repeat(129), reason: 'too_long' },
    { what: 'a character outside A–Z, 0–9, "." and ":"', code: `${BASE}:S12#4`, reason: 'invalid_character' },
    { what: 'another prefix', code: `LX:D0:${JOIN}:${DEV}:${PROFILE}`, reason: 'wrong_prefix' },
    { what: 'another schema', code: `LW:D1:${JOIN}:${DEV}:${PROFILE}`, reason: 'unsupported_schema' },
    { what: 'the prefix alone', code: 'LW', reason: 'unsupported_schema' },
    { what: 'no ProfileID', code: `LW:D0:${JOIN}:${DEV}`, reason: 'missing_field' },
    { what: 'a short JoinEUI', code: `LW:D0:${JOIN.slice(1)}:${DEV}:${PROFILE}`, reason: 'bad_join_eui' },
    { what: 'a JoinEUI with a letter past F', code: `LW:D0:${JOIN.slice(1)}G:${DEV}:${PROFILE}`, reason: 'bad_join_eui' },
    { what: 'a long DevEUI', code: `LW:D0:${JOIN}:${DEV}0:${PROFILE}`, reason: 'bad_dev_eui' },
    { what: 'a short ProfileID', code: `LW:D0:${JOIN}:${DEV}:${PROFILE.slice(1)}`, reason: 'bad_profile_id' },
    { what: 'an extension without a value', code: `${BASE}:S`, reason: 'empty_field' },
    { what: 'an empty field', code: `${BASE}::S1`, reason: 'empty_field' },
    { what: 'an unknown extension', code: `${BASE}:X12`, reason: 'unknown_extension' },
    { what: 'an unknown extension before a repeated one', code: `${BASE}:S1:Q1:S2`, reason: 'unknown_extension' },
    { what: 'a repeated extension', code: `${BASE}:S1:OAB:S2`, reason: 'duplicate_extension' },
    { what: 'a checksum of 5 digits', code: `${BASE}:C12345`, reason: 'malformed_checksum' },
    { what: 'a checksum that is not hex', code: `${BASE}:CXY`, reason: 'malformed_checksum' },
  ])('$what → $reason', ({ code, reason }) => expect(parseLoraQr(code)).toEqual({ ok: false, reason }));

  it('a wrong checksum', () => {
    const right = modbusCrc(BASE + ':SSN0042');
    const wrong = ((right + 1) & 0xffff).toString(16);
    expect(parseLoraQr(withChecksum(BASE + ':SSN0042', wrong))).toEqual({ ok: false, reason: 'checksum_mismatch' });
  });
});

describe('parseLoraQr reads', () => {
  it('the fields of a code without extensions', () => {
    expect(parseLoraQr(BASE)).toEqual({
      ok: true,
      joinEui: JOIN,
      devEui: DEV,
      profileId: PROFILE,
      vendorId: 'A840',
      serial: '',
      ownerToken: '',
      proprietary: '',
      checksumPresent: false,
    });
  });

  it('a code written in lower case, as upper case', () => {
    const parsed = parseLoraQr(`${BASE}:SSN0042:OOWNER.1`.toLowerCase());
    expect(parsed).toMatchObject({ ok: true, joinEui: JOIN, devEui: DEV, serial: 'SN0042', ownerToken: 'OWNER.1' });
  });

  it('a right checksum over the other fields, wherever the C field stands', () => {
    const fields = `${BASE}:SSN0042:PX1`;
    expect(parseLoraQr(withChecksum(fields))).toMatchObject({ ok: true, checksumPresent: true, proprietary: 'X1' });
    const crc = modbusCrc(fields).toString(16).toUpperCase();
    expect(parseLoraQr(`${BASE}:C${crc}:SSN0042:PX1`)).toMatchObject({ ok: true, serial: 'SN0042' });
    expect(parseLoraQr(withChecksum(fields).toLowerCase())).toMatchObject({ ok: true, checksumPresent: true });
  });

  it('a checksum as a number: leading zeros do not matter', () => {
    // Find a serial whose checksum has fewer than four digits.
    let fields = '';
    for (let i = 0; i < 1000 && !fields; i++) if (modbusCrc(`${BASE}:S${i}`) < 0x1000) fields = `${BASE}:S${i}`;
    const crc = modbusCrc(fields);
    expect(parseLoraQr(withChecksum(fields, crc.toString(16)))).toMatchObject({ ok: true });
    expect(parseLoraQr(withChecksum(fields, crc.toString(16).padStart(4, '0')))).toMatchObject({ ok: true });
  });
});

describe('devEuiFromScan', () => {
  it.each([
    { what: 'a bare DevEUI in pairs', text: 'a8-40-41-00-01-81-c0-de', want: DEV },
    { what: 'a bare DevEUI with colons and spaces', text: ' A8:40:41:00 01:81:C0:DE ', want: DEV },
    { what: 'a device code', text: `${BASE}:SSN1`, want: DEV },
    { what: 'a code that fails its checksum', text: `${BASE}:C0`, want: '' },
    { what: 'a web link', text: 'https://quaybright.example/p?pair=abc', want: '' },
    { what: 'a DevEUI one digit short', text: DEV.slice(1), want: '' },
  ])('$what', ({ text, want }) => expect(devEuiFromScan(text)).toBe(want));
});

describe('the identifier rules', () => {
  it('a DevEUI typed in lower case in hyphen-separated pairs is its 16 upper-case digits', () => {
    expect(normalizeDevEui('70-b3-d5-7e-d0-00-12-ab')).toBe('70B3D57ED00012AB');
    expect(normalizeDevEui('70-b3-d5-7e-d0-00-12-a')).toBeNull();
    expect(normalizeDevEui('70-b3-d5-7e-d0-00-12-ag')).toBeNull();
  });

  it.each([
    { key: '0123456789ABCDEF0123456789ABCDE', want: null },
    { key: '0123456789ABCDEF0123456789ABCDEF0', want: null },
    { key: '01234567 89abcdef 01234567 89abcdef', want: '0123456789ABCDEF0123456789ABCDEF' },
  ])('AppKey of $key.length characters', ({ key, want }) => expect(normalizeAppKey(key)).toBe(want));

  it('a name: trimmed, at most 60 characters, required only where asked', () => {
    expect(checkSensorName('  Bilge  ')).toEqual({ ok: true, name: 'Bilge' });
    expect(checkSensorName('n'.repeat(60))).toEqual({ ok: true, name: 'n'.repeat(60) });
    expect(checkSensorName('n'.repeat(61))).toEqual({ ok: false, error: 'Keep the name to 60 characters or fewer.' });
    expect(checkSensorName('   ')).toEqual({ ok: true, name: '' });
    expect(checkSensorName('   ', true)).toEqual({ ok: false, error: 'Enter a name.' });
  });
});

describe('pairTokenFromUrl', () => {
  const TOKEN = 'Ab3_-xYz0123456789abCD';
  it.each([
    { what: 'an https link with a valid token', url: `https://quaybright.example/join?x=1&pair=${TOKEN}`, want: TOKEN },
    { what: 'a token with blanks around it', url: `https://quaybright.example/?pair=%20${TOKEN}%20`, want: TOKEN },
    { what: 'a plain-http link', url: `http://quaybright.example/?pair=${TOKEN}`, want: '' },
    { what: 'a short token', url: `https://quaybright.example/?pair=${TOKEN.slice(1)}`, want: '' },
    { what: 'a token with another character', url: `https://quaybright.example/?pair=${TOKEN.slice(1)}.`, want: '' },
    { what: 'no pair key', url: `https://quaybright.example/?token=${TOKEN}`, want: '' },
    { what: 'not an address', url: TOKEN, want: '' },
  ])('$what', ({ url, want }) => expect(pairTokenFromUrl(url)).toBe(want));
});
