import { describe, expect, it } from 'vitest';

import { createSecureRandom } from '../base/secureRandom';
import {
  BAD_NUMBER_TEXT,
  MeBodyError,
  composePhone,
  generateApiToken,
  meBody,
  readApiTokens,
  readPhone,
  shortToken,
  withNewToken,
} from './accountData';

describe('phone numbers', () => {
  it.each([
    { stored: '+44 7700 900123', code: '+44', national: '7700900123' },
    { stored: '+353861234567', code: '+353', national: '861234567' },
    { stored: '5551234567', code: '+1', national: '5551234567' },
    { stored: '', code: '+1', national: '' },
    { stored: '+999123', code: '+1', national: '999123' },
  ])('reads "$stored" as $code $national', ({ stored, code, national }) => expect(readPhone(stored)).toEqual({ code, national }));

  it.each([
    { code: '+44', typed: '07700 900123', want: '+4407700900123' },
    { code: '+44', typed: '447700900123', want: '+447700900123' },
    { code: '+1', typed: '+44 7700 900123', want: '+447700900123' },
    { code: '+1', typed: '123456', want: null },
    { code: '+1', typed: '+123456', want: null },
    { code: '+1', typed: '+123456789012345', want: '+123456789012345' },
    { code: '+1', typed: '+1234567890123456', want: null },
  ])('$code with "$typed" → $want', ({ code, typed, want }) => {
    const r = composePhone(code, typed);
    expect(r).toEqual(want === null ? { ok: false, error: BAD_NUMBER_TEXT } : { ok: true, value: want });
  });
});

describe('the body of PATCH /api/me', () => {
  it.each([
    { fields: { contact: { verified: { mobile: true } } }, want: null },
    { fields: { contact: { mobile: '  ', altEmail: ' A@B.C ' } }, want: { contact: { mobile: null, altEmail: 'A@B.C' } } },
    { fields: { startupMode: 'default', activeVehicleId: 'v1', accessibleVehicles: undefined }, want: { startupMode: 'default', activeVehicleId: 'v1' } },
    { fields: {}, want: null },
  ])('$fields', ({ fields, want }) => expect(meBody(fields)).toEqual(want));

  it.each([
    { fields: { nickname: 'x' }, field: 'nickname' },
    { fields: { contact: { phone: '+1' } }, field: 'contact.phone' },
    { fields: { contact: { messaging: 'pigeon' } }, field: 'contact.messaging' },
    { fields: { startupMode: 'first' }, field: 'startupMode' },
    { fields: { activeVehicleId: '' }, field: 'activeVehicleId' },
    { fields: { accessibleVehicles: ['v1', 2] }, field: 'accessibleVehicles' },
  ])('refuses and names $field', ({ fields, field }) => {
    let error: unknown;
    try {
      meBody(fields);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(MeBodyError);
    expect((error as MeBodyError).field).toBe(field);
    expect((error as MeBodyError).message).toBe('Could not save.');
  });
});

describe('API tokens', () => {
  it('are mgtl_ and 48 hex digits of the byte source, shown shortened after the first time', () => {
    const random = createSecureRandom((n) => Uint8Array.from({ length: n }, (_, i) => (i * 37 + 11) & 0xff));
    const token = generateApiToken(random);
    expect(token).toMatch(/^mgtl_[0-9a-f]{48}$/);
    expect(token.slice(5, 9)).toBe('0b30');
    expect(shortToken(token)).toBe(token.slice(0, 9) + '…' + token.slice(-4));
  });

  it('reading drops what is not a token entry', () => {
    const text = JSON.stringify([{ token: 'mgtl_a', label: 'HA', createdAt: 5 }, { token: '' }, 'x', { token: 'mgtl_b' }]);
    expect(readApiTokens(text)).toEqual([
      { token: 'mgtl_a', label: 'HA', createdAt: 5 },
      { token: 'mgtl_b', label: '', createdAt: 0 },
    ]);
    expect(readApiTokens('{broken')).toEqual([]);
  });

  it('a token already listed is not added twice; a blank label reads "Untitled"', () => {
    const list = withNewToken([], 'mgtl_a', '  ', 7);
    expect(list).toEqual([{ token: 'mgtl_a', label: 'Untitled', createdAt: 7 }]);
    expect(withNewToken(list, 'mgtl_a', 'again', 8)).toEqual(list);
  });
});
