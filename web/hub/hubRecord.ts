// Which device record is a hub: one flagged as the hub, or one whose id the hub gave it
// ("hub_…"). Every screen that picks the hub out of the device list asks this.

export const isHubRecord = (d: { id?: unknown; hubRole?: unknown }): boolean =>
  d.hubRole === true || (typeof d.id === 'string' && d.id.startsWith('hub_'));
