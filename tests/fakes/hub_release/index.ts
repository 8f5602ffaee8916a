// The hub release server stand-in, for tests: start one with `startReleaseServer()`.
export { startReleaseServer, PACKAGE_NAME, type ReleaseServer } from './releaseServer';
