// Cameras on the vessel: the enabled camera records, and the web-hook address a camera
// calls on motion (the cloud or the hub, with the vessel's web-hook secret).

import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';

/** The motion hook URL; the query is encoded as a form. */
export function cameraWebhookUrl(base: string, vid: string, deviceId: string, secret: string): string {
  const query = new URLSearchParams({ vid, device: deviceId, event: 'camera.motion', k: secret });
  return `${base.replace(/\/+$/, '')}/api/camera?${query.toString()}`;
}

export function cameraDevices(devices: readonly DeviceRecord[] = getDevices()): DeviceRecord[] {
  return devices.filter((d) => d.type === 'camera' && d.enabled !== false);
}
