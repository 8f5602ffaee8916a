// The pinned SHA-256 of the hand-off reader, which the native installation checks against
// its own: both builds take it from the same file, src/router/handoff_reader.sh (the
// native build with CMake's file(SHA256), this one through Vite's raw import).

import { sha256 } from '@noble/hashes/sha2';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils';

import readerText from '../../../src/router/handoff_reader.sh?raw';

let digest: string | null = null;

/** 64 lower-case hex digits. */
export function osReaderSha256(): string {
  digest ??= bytesToHex(sha256(utf8ToBytes(readerText)));
  return digest;
}
