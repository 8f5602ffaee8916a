// Fixed numbers and sentences of the hub link that other parts of the page use by name.

/** The full hub's LAN door. */
export const DEFAULT_HUB_PORT = 8722;
/** Default port of a router agent's (hub-lite) door. */
export const HUB_LITE_PORT = 8181;

export interface HeartbeatChoice {
  secs: number;
  label: string;
}

export const HEARTBEAT_CHOICES: readonly HeartbeatChoice[] = Object.freeze([
  { secs: 15, label: 'Every 15 seconds' },
  { secs: 30, label: 'Every 30 seconds' },
  { secs: 60, label: 'Every minute' },
  { secs: 300, label: 'Every 5 minutes' },
  { secs: 600, label: 'Every 10 minutes' },
  { secs: 900, label: 'Every 15 minutes' },
]);

export const HUB_LITE_LAN_ONLY =
  'This router is managed directly on the vessel’s network, and this build cannot reach it from here.';

export const NO_ACTIVE_VESSEL = 'No active vessel.';

/** How long the hub listens for NMEA on the network when asked to find sources. */
export const GPS_DISCOVER_SECS = 12;
