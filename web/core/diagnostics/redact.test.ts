import { describe, expect, it } from 'vitest';

import { describeError, redactText, redactUrl } from './redact';
import { PLAIN_SAMPLES, SECRET_SAMPLES } from './testing/secretSamples';

const JWT = 'eyJhbGciOiJub25lIn0.eyJ1aWQiOiJvbGdhIiwiaWF0IjoxfQ.c2lnbmF0dXJlMTIz';

describe('redactText', () => {
  it.each([
    { name: 'an identity token', text: `token was ${JWT} ok`, want: 'token was [jwt] ok' },
    { name: 'an unsigned identity token', text: `token was ${JWT.slice(0, JWT.lastIndexOf('.') + 1)} ok`, want: 'token was [jwt] ok' },
    { name: 'an unsigned token closing a sentence', text: `got ${JWT.slice(0, JWT.lastIndexOf('.') + 1)}`, want: 'got [jwt]' },
    { name: 'a bearer value', text: 'Authorization: Bearer abc.def, next', want: 'Authorization: Bearer [redacted], next' },
    { name: 'a password field', text: 'password: hunter2 tried', want: 'password: [redacted] tried' },
    { name: 'a quoted JSON field', text: '{"apiKey": "AIzaXYZ", "n": 1}', want: '{"apiKey": "[redacted]", "n": 1}' },
    { name: 'a query secret', text: '?vid=v1&k=wh_s3cret&secret=abc&x=1', want: '?vid=v1&k=[redacted]&secret=[redacted]&x=1' },
    { name: 'a field after "_"', text: 'sh_local_password=Kq7mNp2x', want: 'sh_local_password=[redacted]' },
    { name: 'a camelCase field', text: 'hubKey: 9f8e7d', want: 'hubKey: [redacted]' },
    { name: 'an upper-case field after "_"', text: 'DEVICE_TOKEN=dt_123', want: 'DEVICE_TOKEN=[redacted]' },
    { name: 'a field after "_" (key)', text: 'wifi_key=harbour', want: 'wifi_key=[redacted]' },
    { name: 'a word that only ends in key', text: 'monkey=1', want: 'monkey=1' },
    { name: 'an e-mail address', text: 'from olga.b+x@example.co.uk.', want: 'from [email].' },
    { name: 'a pair with four decimals', text: 'at 43.6532, -79.3832 now', want: 'at [location] now' },
    { name: 'a latitude field', text: 'lat = 12 and "longitude":-3.25', want: 'lat = [location] and "longitude":[location]' },
    { name: 'an international phone number', text: 'call +1 (555) 010-9999 now', want: 'call [phone] now' },
    { name: 'a local phone number', text: 'call (555) 010-9999 or 555.010.9999', want: 'call [phone] or [phone]' },
    { name: 'a version number', text: 'app 1.0.119 started', want: 'app 1.0.119 started' },
    { name: 'a 40-character run', text: `id ${'a1_-'.repeat(10)} end`, want: 'id [redacted] end' },
    { name: 'a 39-character run', text: `id ${'b'.repeat(39)} end`, want: `id ${'b'.repeat(39)} end` },
  ])('$name', ({ text, want }) => expect(redactText(text)).toBe(want));

  it.each(SECRET_SAMPLES)('$name', ({ text, secrets, want }) => {
    const out = redactText(text);
    expect(out).toBe(want);
    for (const secret of secrets) expect(out).not.toContain(secret);
  });

  it.each(PLAIN_SAMPLES)('keeps %s', (text) => expect(redactText(text)).toBe(text));
});

describe('redactUrl', () => {
  it.each([
    { url: 'https://api.example.com/api/users/olga@example.com/x?token=abc#f', want: 'https://api.example.com/api/users/[redacted]/x' },
    { url: `/api/read/${'z'.repeat(40)}`, want: 'http://localhost/api/read/[redacted]' },
    { url: `/api/read/${'z'.repeat(39)}`, want: `http://localhost/api/read/${'z'.repeat(39)}` },
    { url: 'http://[::1', want: '[unparseable]' },
  ])('$url → $want', ({ url, want }) => expect(redactUrl(url, 'http://localhost')).toBe(want));
});

describe('describeError', () => {
  it('names an error with the top of its stack', () => {
    const e = new TypeError('bad');
    e.stack = 'TypeError: bad\n    at a (x.js:1)\n  at b (x.js:2)\n at c (x.js:3)\n at d (x.js:4)';
    expect(describeError(e)).toBe('TypeError: bad @ at a (x.js:1) | at b (x.js:2) | at c (x.js:3)');
  });
  it.each([
    { value: 'plain', want: 'plain' },
    { value: { a: 1 }, want: '{"a":1}' },
    { value: undefined, want: 'undefined' },
    { value: 10n, want: '10' },
  ])('$want', ({ value, want }) => expect(describeError(value)).toBe(want));
});
