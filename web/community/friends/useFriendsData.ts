// The Friends card's lists: loaded together, kept as they were when a read fails, and
// followed by the automatic acceptance of watch requests from vessels the user lets accept.

import { useCallback, useEffect, useRef, useState } from 'react';

import {
  autoAcceptWatchAsks,
  listAutoAcceptVessels,
  listInvitesToMe,
  listSentInvites,
  listVesselFriends,
  listWatchAsksForVessel,
  listWatchAsksToMe,
  listFriendVessels,
} from './friendCalls';
import type { Friend, FriendInvite, WatchAsk } from './friendRecords';

export interface FriendsData {
  friends: Friend[];
  sent: FriendInvite[];
  toMe: FriendInvite[];
  asksMine: WatchAsk[];
  asksToMe: WatchAsk[];
  autoVessels: { vehicleId: string; vehicleName: string }[];
  /** Vessels the user is a friend of (shown without an active vessel); null until read. */
  boats: { vehicleId: string; vehicleName: string }[] | null;
}

const EMPTY: FriendsData = { friends: [], sent: [], toMe: [], asksMine: [], asksToMe: [], autoVessels: [], boats: null };

async function keep<T>(read: () => Promise<T>, previous: T): Promise<T> {
  try {
    return await read();
  } catch {
    return previous;
  }
}

export function useFriendsData(vid: string | null, demo: boolean, signedIn: boolean) {
  const [data, setData] = useState<FriendsData>(EMPTY);
  const current = useRef(data);
  current.current = data;
  const generation = useRef(0);

  const load = useCallback(async () => {
    if (!signedIn) return;
    const mine = ++generation.current;
    const before = current.current;
    const [friends, sent, toMe, asksMine, asksToMe0, boats] = await Promise.all([
      vid ? keep(() => listVesselFriends(vid), before.friends) : Promise.resolve([]),
      vid ? keep(() => listSentInvites(vid), before.sent) : Promise.resolve([]),
      keep(listInvitesToMe, before.toMe),
      vid ? keep(() => listWatchAsksForVessel(vid), before.asksMine) : Promise.resolve([]),
      keep(listWatchAsksToMe, before.asksToMe),
      vid ? Promise.resolve(before.boats) : keep(listFriendVessels, before.boats ?? []),
    ]);
    const autoVessels = await keep(listAutoAcceptVessels, before.autoVessels);
    let asksToMe = asksToMe0;
    if (!demo && (await autoAcceptWatchAsks(asksToMe, autoVessels)) > 0) {
      asksToMe = await keep(listWatchAsksToMe, asksToMe);
    }
    if (mine !== generation.current) return;
    setData({ friends, sent, toMe, asksMine, asksToMe, autoVessels, boats });
  }, [vid, demo, signedIn]);

  useEffect(() => {
    setData(EMPTY);
    void load();
  }, [load]);

  return { data, load };
}
