// The fake cloud, for tests: start one with `startFakeCloud()`.

export { startFakeCloud, type FakeCloud, type FakeCloudOptions } from './fakeCloud';
export { makeEmulatorStyleToken, verifyEmulatorToken, type VerifiedToken } from './tokens';
export { CloudError, refuse, type Handler, type Reply, type RequestContext } from './http';
export { ROLE_CAPABILITIES, vesselAccess, mayRead } from './access';
export type { Fault, RecordedRequest } from './state';
export type { Doc } from './documents';
export { FakeFeed, MemoryDocs, type FeedScript, type FeedClientInfo, type ReceivedFrame } from './feed';
export { FakeCloudHub, NO_HUB_CONNECTED, type HubLink, type HoldRecord, type HoldState } from './routes/hub';
export { FakeCloudLora, FAKE_LORA_CATALOG, type FakeLoraModel, type FakeLoraSensor, type FakeRelayState, type RelayOutcome } from './routes/lora';
export { FakeCloudAlerts, type IntegrationToken, type PushDevice, type ConsentRequest } from './routes/alerts';
export { FakeCloudPosition, type GpsReport, type TokenScript } from './routes/position';
export { FakeCloudHubHandoff, confirmCodeOf, type HandoffRecord } from './routes/hubHandoff';
export { FakeCloudSupport, type FakeSupportRequest } from './routes/support';
export { FakeCloudRouters, type WanStateLog } from './routes/routers';
export { FakeCloudCommunity, type PairingCodeRecord, type StoredPhoto } from './routes/community';
export { FakeCloudSafety, type FakeAccountBlock, type FakeReport } from './routes/safety';
export {
  FakeCloudMarinas,
  UNKNOWN_ROUTE_ERROR,
  UNKNOWN_ROUTE_FAULT,
  crewOf,
  groupThreadId,
  placePath,
  type DockSeed,
  type FakeMarinaRequest,
  type FakeStation,
  type MarinaSeed,
} from './routes/marinas';
export { FakeCloudStays, REQUESTS_NOT_OFFERED, type FakeServiceEntry, type StaffAuthor } from './routes/stays';
