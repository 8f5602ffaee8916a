// The fake LinkTap gateway, for tests: `startFakeGateway()` (port 80 of 127.0.0.2 unless told
// otherwise; port 80 only inside a private network namespace).

export { startFakeGateway, GATEWAY_RET, type FakeGateway, type FakeGatewayOptions, type FakeValve, type GatewayFault, type GatewayRequest } from './fakeGateway';
