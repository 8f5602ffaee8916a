import { describe, expect, it } from 'vitest';

import { hubCopyReauthText, webAppHost } from './webAppUrl';

describe('the web-app address in sentences', () => {
  it('names the host of the online app', () => {
    expect(hubCopyReauthText('Deleting your account', 'https://app.example.com:8443/')).toBe(
      "Deleting your account needs a fresh sign-in, which the hub's copy of the app can't do. Use the online app at app.example.com:8443.",
    );
  });
  it('answers an unparseable setting as given', () => expect(webAppHost('not a url')).toBe('not a url'));
});
