import { describe, expect, it } from 'vitest';

import { HubHttpError, LanTimeLimitError, hubErrorText, hubLiteErrorText, isTransportFailure, serverText } from './hubErrors';

const long = 'x'.repeat(250);

describe('hubErrorText', () => {
  it.each([
    { status: 401, text: 'bad key', want: 'The hub does not recognise this account’s key yet. If it has just been set up, give it a few minutes to sync with the cloud.' },
    { status: 403, text: '', want: 'Your role on this vessel does not allow that.' },
    { status: 403, text: '{"error":"Only co-owners may do that."}', want: 'Only co-owners may do that.' },
    { status: 404, text: 'Not found', want: 'That hub does not offer this — it may be running an older version.' },
    { status: 503, text: '  ', want: 'No hub is connected for this vessel right now.' },
    { status: 503, text: ' No hub is connected for this vehicle right now. ', want: 'No hub is connected for this vehicle right now.' },
    { status: 504, text: '', want: 'The hub did not answer in time.' },
    { status: 500, text: '{"error":"disk full","code":"x"}', want: 'The hub refused: disk full (HTTP 500)' },
    { status: 500, text: '{"message":"not error"}', want: 'The hub refused: {"message":"not error"} (HTTP 500)' },
    { status: 409, text: '', want: 'The hub refused the request (HTTP 409).' },
    { status: 500, text: long, want: `The hub refused: ${'x'.repeat(200)} (HTTP 500)` },
  ])('$status $text', ({ status, text, want }) => expect(hubErrorText(status, text)).toBe(want));
});

describe('hubLiteErrorText', () => {
  it.each([
    { status: 401, text: '', want: 'This router did not recognise the app’s management key. If it was set up moments ago, give it a few minutes to sync with the cloud.' },
    { status: 404, text: '', want: 'This router’s hub-lite does not offer that — it is running an older version (0.14.3 added this door, 0.15.0 the /api/hub routes).' },
    { status: 503, text: '', want: 'This router has not collected its management key from the cloud yet.' },
    { status: 503, text: 'busy', want: 'busy' },
    { status: 400, text: '{"error":"Unknown command."}', want: 'The router refused: Unknown command. (HTTP 400)' },
    { status: 500, text: '', want: 'The router refused the request (HTTP 500).' },
  ])('$status $text', ({ status, text, want }) => expect(hubLiteErrorText(status, text)).toBe(want));
});

it('serverText takes a JSON error string alone and cuts to 200 characters', () => {
  expect(serverText(`{"error":"${long}"}`)).toHaveLength(200);
  expect(serverText('{"error": 5}')).toBe('{"error": 5}');
});

it('HubHttpError carries the status, the raw answer and the door, with the sentence as message', () => {
  const e = new HubHttpError(403, '{"error":"No."}', 'relay');
  expect([e.status, e.detail, e.door, e.message]).toEqual([403, '{"error":"No."}', 'relay', 'No.']);
});

describe('isTransportFailure', () => {
  it.each([
    { name: 'nativeFetch rewording (the shell sentence as cause)', e: new Error('Couldn’t reach 10.0.0.2.', { cause: 'Failed to connect' }), want: true },
    { name: 'Node fetch failure', e: new TypeError('fetch failed', { cause: new Error('ECONNREFUSED') }), want: true },
    { name: 'browser fetch failure', e: new TypeError('Failed to fetch'), want: true },
    { name: 'abort', e: Object.assign(new Error('aborted'), { name: 'AbortError' }), want: true },
    { name: 'our own limit', e: new LanTimeLimitError(8000), want: true },
    { name: 'a plain error of ours', e: new Error('Couldn’t reach 10.0.0.2.'), want: false },
    { name: 'a hub refusal', e: new HubHttpError(500, ''), want: false },
    { name: 'a string', e: 'timed out', want: false },
  ])('$name', ({ e, want }) => expect(isTransportFailure(e)).toBe(want));
});
