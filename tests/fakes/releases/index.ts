// The Quaybright OS release server stand-in, for tests: start one with `startOsReleaseServer()`.
export { startOsReleaseServer, sha256Hex, RELEASE_PATH, type OsReleaseServer, type Published } from './releaseServer';
