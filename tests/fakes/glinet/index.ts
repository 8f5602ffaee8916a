// The fake GL.iNet 4.x router, for tests: `createFakeGlinet()` is its request handler (call
// it in process with `inProcessFetch`, or serve it with `serveFake`).

export { createFakeGlinet, opensslCrypt, DEFAULT_AT, DEFAULT_MODEM_STATUS, type FakeGlinet, type FakeGlinetOptions, type FakeGlinetPanelState, type RecordedCall } from './fakeGlinet';
