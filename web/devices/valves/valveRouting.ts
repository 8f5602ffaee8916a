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

/** The gateway a direct stop goes to: its address and its id. */
export interface GatewayTarget {
  ip: string;
  id: string;
}

const textField = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const keyOf = (d: DeviceRecord): string => textField(d.linktapDeviceId) || d.id;

/**
 * This valve's own gateway. A valve record names its gateway (`linktapGatewayId`, and since
 * valves are added with it, `linktapGatewayIp`); the vessel's gateway keys are a fallback for
 * older records, used only when they name the same gateway (or the record names none), so a
 * stop never goes to another valve's gateway. An address can also come from another valve on
 * the same gateway. An empty address means no gateway is known for this valve.
 */
export function valveGatewayTarget(valveKey: string, devices: readonly DeviceRecord[], vessel: GatewayTarget): GatewayTarget {
  const valves = devices.filter((d) => d.type === 'linktap_valve');
  const record = valves.find((d) => keyOf(d) === valveKey);
  const vesselIp = vessel.ip.trim();
  const vesselId = vessel.id.trim();
  const ownId = textField(record?.linktapGatewayId);
  const ownIp = textField(record?.linktapGatewayIp);
  if (!ownId) return { ip: ownIp || vesselIp, id: vesselId };
  if (ownIp) return { ip: ownIp, id: ownId };
  const sibling = valves.find((d) => textField(d.linktapGatewayId) === ownId && textField(d.linktapGatewayIp) !== '');
  if (sibling) return { ip: textField(sibling.linktapGatewayIp), id: ownId };
  return { ip: vesselId === '' || vesselId === ownId ? vesselIp : '', id: ownId };
}
