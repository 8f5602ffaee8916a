// The page's pinned reader digest is the SHA-256 of the reader file the native build carries.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';

import { osReaderSha256 } from './readerDigest';

it('is the digest of src/router/handoff_reader.sh, byte for byte', () => {
  const file = readFileSync(fileURLToPath(new URL('../../../src/router/handoff_reader.sh', import.meta.url)));
  expect(osReaderSha256()).toBe(createHash('sha256').update(file).digest('hex'));
  expect(osReaderSha256()).toMatch(/^[0-9a-f]{64}$/);
});
