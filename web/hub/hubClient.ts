// The hub client: every request the page makes to a hub or a router's agent goes through
// the functions exported here (door choice and keys, the hub API, held commands, the agent
// and management doors, router commands). The modules behind it hold one concern each.

export {
  DEFAULT_HUB_PORT,
  GPS_DISCOVER_SECS,
  HUB_LITE_PORT,
  HEARTBEAT_CHOICES,
  HUB_LITE_LAN_ONLY,
  type HeartbeatChoice,
} from './hubConstants';
export type { HubContext, HubLiteTarget } from './hubContext';
export { HubHttpError, isHubHttpError, hubErrorText, hubLiteErrorText, serverText, LanOnlyError, type HubDoor } from './hubErrors';
export {
  hubHost,
  setHubHost,
  hubPort,
  setHubPort,
  hubIsLocal,
  hubBaseUrl,
  readHubKey,
  forgetHubKey,
  staleHubVessels,
  forgetHubLiteKey,
} from './hubKeyStore';
export { clearAllHubKeys } from './hubKeys';
export { myHubKey, refreshHubKeys, rotateMyHubKey } from './hubKeyFetch';
export {
  hubCall,
  hubLanCall,
  hubLiteDoorCall,
  findHubLitePort,
  forgetHubLitePort,
  type HubAnswer,
  type HubCallOptions,
  type LanCallOptions,
  type LanCallResult,
  type RouterRecordLike,
} from './hubDoor';
export {
  hubPing,
  hubIdentity,
  hubBootstrap,
  hubStatus,
  probeHub,
  probeHubOnLan,
  hubLogs,
  hubConfigure,
  hubSetToken,
  hubClear,
  hubSelfUpdate,
  hubRefresh,
  hubSensors,
  hubSensorWire,
  hubSensorCancel,
  hubRouters,
  hubRouterAction,
  hubGpsConfigure,
  hubGpsDiscover,
  hubGpsLive,
  hubValveState,
  hubValveCommand,
  hubWiresSensors,
  hubManagesRouters,
  hubDiscoversGps,
  hubForgetStaleVessel,
  hubLiteTarget,
  type HubStatus,
  type HubProbe,
  type HubConfigFields,
  type HubGpsConfig,
  type HubGpsLiveResult,
  type ValveCommand,
  type StaleVesselResult,
} from './hubApi';
export {
  pollHeldCommand,
  listHeldCommands,
  cancelHeldCommand,
  isHoldPending,
  isHeldEndState,
  HELD_STATES,
  type HeldAck,
  type HeldView,
  type HeldState,
  type HeldPoll,
  type HeldCancel,
} from './hubHeld';
export {
  ROUTER_COMMANDS,
  sendRouterCommand,
  routerCommandResultText,
  hubLiteStatus,
  hubLiteGetLockdown,
  hubLiteSetLockdown,
  type RouterCommandId,
  type RouterCommandResult,
} from './routerCommands';
