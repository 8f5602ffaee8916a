// What other parts of the page may use from the hub link.

export { HUB_KEY_PREFIX, clearAllHubKeys, hubKeyName, hubKeyStorage } from './hubKeys';
