// The fake Shelly Gen2 device, for tests: `startFakeShelly()` serves it over HTTP on a
// loopback address; `new FakeShellyDevice()` is the same device without sockets.

export {
  FakeShellyDevice,
  MAX_URLS_PER_HOOK,
  type FakeShellyDeviceOptions,
  type RecordedRpcCall,
  type RpcError,
  type RpcFault,
  type RpcOutcome,
  type ShellyHook,
  type FakeWifiNetwork,
} from './device';
export {
  sha256Hex,
  startFakeShelly,
  type ChallengeStyle,
  type FakeShelly,
  type FakeShellyOptions,
  type HookDelivery,
  type HttpFault,
  type RecordedRpcRequest,
} from './server';
export { GATT, createFakeGatt, type FakeGatt, type FakeGattOptions, type FakeGattPeripheral } from './gatt';
