// Links on the public share site: only an https link on exactly the share host with a
// "/s/" path is one.

import { describe, expect, it } from 'vitest';

import { isPublicLinkToken, publicShareLink } from './locationShare';
import { isShareHostLink } from './shareHost';

const HOST = 'share.host';

describe('share host links', () => {
  it.each([
    { url: 'https://share.host/s/abc', want: true },
    { url: 'https://SHARE.host/s/abc?x=1', want: true },
    { url: 'http://share.host/s/abc', want: false },
    { url: 'https://share.host.evil/s/abc', want: false },
    { url: 'https://evil.share.host/s/abc', want: false },
    { url: 'https://share.host/x/abc', want: false },
    { url: 'https://share.host/s', want: false },
    { url: 'https://share.host:8443/s/abc', want: false },
    { url: 'https://me@share.host/s/abc', want: false },
    { url: 'javascript:alert(1)//share.host/s/', want: false },
    { url: '', want: false },
    { url: 42, want: false },
  ])('$url → $want', ({ url, want }) => expect(isShareHostLink(url, HOST)).toBe(want));

  it.each([
    ['abcdefghijklmnopqrstuvwxyz234567', true],
    ['abcdefghijklmnopqrstuvwxyz23456', false],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZ234567', false],
    ['abcdefghijklmnopqrstuvwxyz234561', false],
  ])('%s is a public link token: %s', (token, want) => expect(isPublicLinkToken(token)).toBe(want));

  it('builds the link to a token', () => {
    expect(publicShareLink('t'.repeat(32), HOST)).toBe(`https://share.host/s/${'t'.repeat(32)}`);
  });
});
