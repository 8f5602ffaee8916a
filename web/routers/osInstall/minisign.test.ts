// The signature check against minisign's own files: a key made by minisign 0.11, a manifest
// signed in its legacy form (-S -l, "Ed": Ed25519 over the bytes themselves) and in its
// default prehashed form ("ED", which the check does not read). The key number minisign
// prints is its 8 bytes reversed; the pinned constant has them in order.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';

import { OS_SIGNATURE_TEXTS, verifyManifestSignature, type OsReleaseSettings } from './manifest';

const dir = mkdtempSync(join(tmpdir(), 'qb-minisign-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));
const at = (name: string) => join(dir, name);
const minisign = (...args: string[]) => execFileSync('minisign', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });

minisign('-G', '-W', '-p', at('release.pub'), '-s', at('release.key'));
const publicKey = readFileSync(at('release.pub'), 'utf8');
// minisign prints the number without leading zeros (one key in sixteen has fewer than 16 digits).
const printedId = /minisign public key ([0-9A-F]{1,16})\b/.exec(publicKey)![1].padStart(16, '0');
const pinnedKeyId = Buffer.from(printedId, 'hex').reverse().toString('hex');
const manifest = Buffer.from('{"profile":"hub-lite","board":"glinet,gl-x750","version":"1.4.2"}\n');
writeFileSync(at('manifest.json'), manifest);
const settings: OsReleaseSettings = { base: 'https://releases.example.test/os/', publicKey, pinnedKeyId };

it('the pinned key number is the printed one with its bytes in order', () => {
  const line = publicKey.trim().split('\n')[1];
  expect(Buffer.from(line, 'base64').subarray(2, 10).toString('hex')).toBe(pinnedKeyId);
  expect(pinnedKeyId).not.toBe(printedId.toLowerCase());
});

it('verifies the legacy form and refuses a changed byte', async () => {
  minisign('-S', '-l', '-s', at('release.key'), '-m', at('manifest.json'), '-x', at('legacy.sig'));
  const sig = readFileSync(at('legacy.sig'), 'utf8');
  expect(await verifyManifestSignature(manifest, sig, settings)).toBeNull();
  // The signature line read from the first line when there is no comment line.
  expect(await verifyManifestSignature(manifest, sig.split('\n').slice(1).join('\n'), settings)).toBeNull();
  const changed = Buffer.from(manifest);
  changed[3] ^= 1;
  expect(await verifyManifestSignature(changed, sig, settings)).toBe(OS_SIGNATURE_TEXTS.invalid);
  expect(await verifyManifestSignature(manifest, sig, { ...settings, pinnedKeyId: printedId.toLowerCase() })).toBe(OS_SIGNATURE_TEXTS.notPinned);
});

it('does not read the prehashed default form', async () => {
  minisign('-S', '-s', at('release.key'), '-m', at('manifest.json'), '-x', at('prehashed.sig'));
  expect(await verifyManifestSignature(manifest, readFileSync(at('prehashed.sig'), 'utf8'), settings)).toBe(OS_SIGNATURE_TEXTS.unreadable);
});
