// A vessel's device record as `lt_devices` holds it: the fields every kind of device has,
// and whatever else its kind keeps beside them.

export type DeviceType = 'linktap_valve' | 'shelly_sensor' | 'network_device' | 'gps_source' | 'camera';

export interface DeviceRecord {
  id: string;
  name: string;
  type: DeviceType;
  role: string;
  /** Absent means enabled. */
  enabled?: boolean;
  [field: string]: unknown;
}
