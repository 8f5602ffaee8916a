// The release manifest checks, with a release key made here in minisign's text form (the
// Ed25519 signature of the exact manifest bytes behind "Ed" and the key number).
import { generateKeyPairSync, sign } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';

import { inProcessFetch, jsonReply } from '../../../tests/fakes/routerHttp';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import {
  OS_SIGNATURE_TEXTS,
  ROUTER_OS_BOARDS,
  fetchOsManifest,
  imageUnderRelease,
  manifestProblem,
  parseOsManifest,
  parseOsProbe,
  verifyManifestSignature,
  type OsReleaseSettings,
} from './manifest';

const KEY_ID = Buffer.from('9f185fea4ba4aae8', 'hex');
const BASE = 'https://releases.example.test/os/';

function releaseKey(keyId = KEY_ID) {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const text = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  const signText = (bytes: Buffer, alg = 'Ed') =>
    `untrusted comment: signature from minisign secret key\n${Buffer.concat([Buffer.from(alg), keyId, sign(null, bytes, privateKey)]).toString('base64')}\ntrusted comment: timestamp:1\nignored\n`;
  return { text, signText };
}

const key = releaseKey();
const settings: OsReleaseSettings = { base: BASE, publicKey: key.text, pinnedKeyId: '9f185fea4ba4aae8' };
const row = ROUTER_OS_BOARDS[1];
const manifest = {
  profile: 'hub-lite',
  board: 'glinet,gl-x750',
  version: '1.4.2',
  image: `${BASE}images/gl-x750-1.4.2.bin`,
  sha256: 'a'.repeat(64),
  size: 12_345_678,
};
const text = JSON.stringify(manifest);

describe('the probe', () => {
  it.each([
    { out: 'QB_PROBE_OK\nQB_BOARD=glinet,gl-x750\nQB_GLVERSION=4.3.7\nQB_UPLINK=wifi\nQB_UPLINK_SSID= Marina Free \n', want: { board: 'glinet,gl-x750', vendorVersion: '4.3.7', alreadyQbOs: false, wifiUplink: { ssid: 'Marina Free' } } },
    { out: 'QB_PROBE_OK\nQB_BOARD=glinet,gl-x750\nQB_OS=1\nQB_UPLINK=lte', want: { board: 'glinet,gl-x750', alreadyQbOs: true, wifiUplink: null } },
    { out: 'QB_BOARD=glinet,gl-x750', want: null },
    { out: 'QB_PROBE_OK\nQB_BOARD=', want: null },
  ])('%#', ({ out, want }) => expect(parseOsProbe(out)).toEqual(want));
});

describe('the signature', () => {
  const bytes = Buffer.from(text);
  it('a genuine signature of the exact bytes verifies; one byte more does not', async () => {
    expect(await verifyManifestSignature(bytes, key.signText(bytes), settings)).toBeNull();
    expect(await verifyManifestSignature(Buffer.from(text + ' '), key.signText(bytes), settings)).toBe(OS_SIGNATURE_TEXTS.invalid);
  });

  it.each([
    { what: 'a key that is not the pinned one', s: { ...settings, pinnedKeyId: '0000000000000000' }, sig: () => key.signText(bytes), want: OS_SIGNATURE_TEXTS.notPinned },
    { what: 'a prehashed signature', s: settings, sig: () => key.signText(bytes, 'ED'), want: OS_SIGNATURE_TEXTS.unreadable },
    { what: 'no signature line', s: settings, sig: () => 'untrusted comment: x\n', want: OS_SIGNATURE_TEXTS.unreadable },
    { what: 'another key’s signature', s: settings, sig: () => releaseKey(Buffer.alloc(8, 1)).signText(bytes), want: OS_SIGNATURE_TEXTS.otherKey },
    { what: 'the same key number, another key', s: settings, sig: () => releaseKey().signText(bytes), want: OS_SIGNATURE_TEXTS.invalid },
  ])('$what', async ({ s, sig, want }) => expect(await verifyManifestSignature(bytes, sig(), s)).toBe(want));
});

describe('the manifest', () => {
  it.each([
    { m: { ...manifest, board: 'glinet,gl-mt300n-v2' }, want: 'The signed manifest is for “glinet,gl-mt300n-v2”, but this router is “glinet,gl-x750”.' },
    { m: { ...manifest, profile: 'full' }, want: 'The signed manifest is not the build this app expects for this router.' },
    { m: { ...manifest, image: `${BASE}../evil.bin` }, want: 'The signed manifest points at an image outside Quaybright OS’s releases.' },
    { m: { ...manifest, image: 'https://elsewhere.test/os.bin' }, want: 'The signed manifest points at an image outside Quaybright OS’s releases.' },
    { m: { ...manifest, sha256: 'A'.repeat(64) }, want: 'The signed manifest has no valid checksum for its image.' },
    { m: { ...manifest, size: 0 }, want: 'The signed manifest gives an implausible image size.' },
    { m: { ...manifest, size: 67_108_865 }, want: 'The signed manifest gives an implausible image size.' },
    { m: manifest, want: null },
  ])('%#', ({ m, want }) => expect(manifestProblem(m, row, 'glinet,gl-x750', settings)).toBe(want));

  it.each([
    { image: `${BASE}images/x.bin`, ok: true },
    { image: `${BASE}x%20y.bin`, ok: true },
    { image: `${BASE}%2e%2e/evil.bin`, ok: false },
    { image: `${BASE}%2E%2e/evil.bin`, ok: false },
    { image: `${BASE}.%2e/evil.bin`, ok: false },
    { image: `${BASE}images/%2e%2e/%2e%2e/evil.bin`, ok: false },
    { image: `${BASE}%2e%2e%2fevil.bin`, ok: false },
    { image: `${BASE}images%2f..%2f..%2fevil.bin`, ok: false },
    { image: `${BASE}images%5c..%5cevil.bin`, ok: false },
    { image: `${BASE}%E0%A4%A.bin`, ok: false },
    { image: `${BASE}../evil.bin`, ok: false },
    { image: BASE, ok: false },
    { image: `${BASE}images/`, ok: false },
    { image: 'https://releases.example.test/os-evil/x.bin', ok: false },
  ])('$image is below the release location: $ok', ({ image, ok }) => {
    expect(imageUnderRelease(image, BASE)).toBe(ok);
    expect(manifestProblem({ ...manifest, image }, row, 'glinet,gl-x750', settings) === null).toBe(ok);
  });

  it('refuses every image when the build has no release location', () => {
    expect(manifestProblem(manifest, row, 'glinet,gl-x750', { ...settings, base: '' })).toBe('The signed manifest points at an image outside Quaybright OS’s releases.');
  });

  it.each([
    ['[]', null],
    [JSON.stringify({ ...manifest, size: 1.5 }), null],
    [JSON.stringify({ ...manifest, version: '' }), null],
    [JSON.stringify({ ...manifest, hubLite: '0.15.2', extra: 1 }), { ...manifest, hubLite: '0.15.2' }],
  ])('parses %s', (t, want) => expect(parseOsManifest(t)).toEqual(want));
});

describe('the fetch', () => {
  let restore: () => void = () => {};
  afterEach(() => restore());
  const serve = (sig: { status: number; body: string }) => {
    restore = setRoutersEnvironment({
      common: {
        lanFetch: inProcessFetch({
          'https://releases.example.test': (req) =>
            req.path.endsWith('.sig') ? { status: sig.status, body: sig.body } : jsonReply(200, manifest),
        }) as unknown as RouterFetch,
      },
    });
  };

  it('answers the manifest only when signed, readable and right for the router', async () => {
    serve({ status: 200, body: key.signText(Buffer.from(text)) });
    expect(await fetchOsManifest(row, 'glinet,gl-x750', settings)).toEqual({ ok: true, manifest });
    expect(await fetchOsManifest(row, 'glinet,gl-mt300n-v2', settings)).toMatchObject({ ok: false, error: expect.stringContaining('this router is “glinet,gl-mt300n-v2”') });
  });

  it('a missing signature is the fetch failure with its status', async () => {
    serve({ status: 404, body: '' });
    expect(await fetchOsManifest(row, 'glinet,gl-x750', settings)).toEqual({ ok: false, error: 'Could not fetch Quaybright OS’s release information (HTTP 404).' });
  });
});
