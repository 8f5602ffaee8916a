// Which way a valve command goes: through the vessel's hub when a hub is registered,
// answers and runs valve control, else "direct". Direct means a stop to the gateway; an
// open is never sent to the gateway (see valveCommands.ts). Pure.

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { isHubHttpError, isHubRecord, type HubStatus } from '../../hub/index';
import { VALVE_TEXT } from './valveConstants';

export interface ExecutorInput {
  hubRegistered: boolean;
  hubReachable: boolean;
  hubHasLinkTap: boolean;
}

export type ValveExecutor = 'hub' | 'direct';

export function valveExecutor(input: ExecutorInput): ValveExecutor {
  return input.hubRegistered && input.hubReachable && input.hubHasLinkTap ? 'hub' : 'direct';
}

export function executorReason(input: ExecutorInput): string {
  if (!input.hubRegistered) return VALVE_TEXT.noHub;
  if (!input.hubReachable) return VALVE_TEXT.hubNotAnswering;
  if (!input.hubHasLinkTap) return VALVE_TEXT.hubNoValveControl;
  return VALVE_TEXT.viaHub;
}

export function hubHasLinkTap(status: HubStatus | null | undefined): boolean {
  return Array.isArray(status?.capabilities) && status!.capabilities!.includes('linktap');
}

const enabled = (d: DeviceRecord) => d.enabled !== false;

/** The vessel has a hub: an enabled record that is one. */
export function vesselHasHub(devices: readonly DeviceRecord[]): boolean {
  return devices.some((d) => enabled(d) && isHubRecord(d));
}

/** Held commands may also wait for a router's enrolled agent, so recovery looks for those too. */
export function vesselHasHubOrAgent(devices: readonly DeviceRecord[]): boolean {
  return devices.some(
    (d) => enabled(d) && (isHubRecord(d) || (d.type === 'network_device' && d.netAgentEnrolled === true)),
  );
}

export const NO_HUB_CONNECTED_TEXT = 'No hub is connected for this vehicle right now.';

/**
 * Whether a failed hub probe shows the hub offline (so a command may wait in the cloud for
 * it): the relay answered 503 with its "no hub connected" text, or with JSON whose
 * `reason` is "connecting" while the hub reconnects.
 */
export function isHubOfflineFailure(failure: unknown): boolean {
  if (!isHubHttpError(failure) || failure.door !== 'relay' || failure.status !== 503) return false;
  const detail = String(failure.detail ?? '').trim();
  if (detail === NO_HUB_CONNECTED_TEXT) return true;
  try {
    const parsed = JSON.parse(detail) as { reason?: unknown } | null;
    return parsed?.reason === 'connecting';
  } catch {
    return false;
  }
}
