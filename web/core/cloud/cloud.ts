// The cloud client and session in one import. The sign-in set-up starts when the composition
// root calls `startIdentityClient` (see cloudAuth.ts). Modules that only need the pure parts (tests, the feed's evaluator)
// may import cloudClient, cloudRead, cloudSnapshots or cloudOwner directly.

export * from './cloudClient';
export * from './cloudRead';
export * from './cloudSnapshots';
export * from './cloudOwner';
export * from './cloudEnvironment';
export * from './cloudSiblings';
export * from './docksApi';
export { runHubServedStartupWipe, type HubWipeResult, type HubWipeDeps } from './cloudHubWipe';
export {
  auth,
  currentIdToken,
  hubSessionWipeResult,
  identityClient,
  identityPersistence,
  startIdentityClient,
} from './cloudAuth';
export {
  chooseIdentityPersistence,
  identityEmulatorUrl,
  readIdentitySettings,
  type IdentityPersistenceMode,
} from './cloudIdentitySettings';
export { DEFAULT_WORKER_URL, DATA_OWNER_KEY } from '../base/constants';
