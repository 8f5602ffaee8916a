// The active vessel's friends as the trip planner's float plan panel lists them.

import { listVesselFriends } from './friendCalls';

export async function plannerFriends(vid: string): Promise<{ uid: string; name: string; email: string | null }[]> {
  const friends = await listVesselFriends(vid);
  return friends.map((f) => ({ uid: f.uid, name: f.email, email: f.email || null }));
}
