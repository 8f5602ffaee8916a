// What friends share with the user, read fresh from the cloud each time: the live positions
// of the vessels the user is a friend of, and their float plans with the user's access end.
// Only what the cloud has just given is answered: a vessel whose read fails (no share, an
// ended share, a refused or failed read) is left out rather than kept from an earlier round.

import { cloudGetDoc } from '../../core/cloud/cloudRead';
import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { readFloatPlan, readLivePosition, type TripRoute } from '../../navigation/index';
import { listFriendVessels, myUid } from '../friends/friendCalls';
import { communityEnvironment } from '../communityEnvironment';

function cloudOptions(): CloudCallOptions {
  const env = communityEnvironment();
  return { fetchFn: env.fetchFn, getIdToken: env.getIdToken };
}

export interface FriendVessel {
  vehicleId: string;
  vehicleName: string;
}

export interface SharedPosition extends FriendVessel {
  lat: number;
  lon: number;
  ts: number;
}

export interface SharedFloatPlan extends FriendVessel {
  route: TripRoute;
  updatedAt: number | null;
  /** When the user's access ends (ms), or null when no end is known. */
  accessEnd: number | null;
}

async function friendVessels(): Promise<FriendVessel[]> {
  try {
    return await listFriendVessels();
  } catch {
    return [];
  }
}

/** The friend vessels that share a live position with the user now, in the order read. */
export async function loadSharedPositions(): Promise<SharedPosition[]> {
  const vessels = await friendVessels();
  const opts = cloudOptions();
  const read = await Promise.all(
    vessels.map(async (v): Promise<SharedPosition | null> => {
      try {
        const p = await readLivePosition(v.vehicleId, opts);
        return p ? { ...v, ...p } : null;
      } catch {
        return null;
      }
    }),
  );
  return read.filter((p): p is SharedPosition => p !== null);
}

/** The user's access end of a vessel's float plan: a positive `expiresAt`, else none. */
export function accessEndOf(data: Record<string, unknown> | undefined): number | null {
  const v = data?.expiresAt;
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null;
}

/** The float plans friend vessels share with the user (plans without waypoints left out). */
export async function loadSharedFloatPlans(): Promise<SharedFloatPlan[]> {
  const vessels = await friendVessels();
  const uid = await myUid();
  if (!uid) return [];
  const opts = cloudOptions();
  const read = await Promise.all(
    vessels.map(async (v): Promise<SharedFloatPlan | null> => {
      try {
        const plan = await readFloatPlan(v.vehicleId, opts);
        if (!plan || plan.route.waypoints.length === 0) return null;
        const share = await cloudGetDoc(`vehicles/${v.vehicleId}/floatPlanShares/${uid}`, opts);
        return { ...v, route: plan.route, updatedAt: plan.updatedAt, accessEnd: accessEndOf(share.data()) };
      } catch {
        return null;
      }
    }),
  );
  return read.filter((p): p is SharedFloatPlan => p !== null);
}

/** A shared plan is shown while no access end is known or the end is still ahead. */
export const isSharedFloatPlanActive = (plan: Pick<SharedFloatPlan, 'accessEnd'>, now: number): boolean =>
  plan.accessEnd === null || plan.accessEnd > now;
