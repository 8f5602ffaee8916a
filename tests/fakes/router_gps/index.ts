// Routers' local GPS APIs, for tests: start one with `startFakeRouterGps()`.

export { TEST_CA_PEM, fetchTrustingTestCa, startFakeRouterGps, type FakeRouterGps, type FakeRouterKind, type RecordedRouterRequest } from './fakeRouterGps';
