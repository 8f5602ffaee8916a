// A test kit for the community screens and calls: the fake cloud over loopback, with the
// community seam pointed at it and signed in as a chosen user.

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import type { CloudFetch } from '../../core/cloud/cloudClient';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { setCommunityEnvironment } from '../communityEnvironment';

export interface CommunityTestCloud {
  cloud: FakeCloud;
  /** Signs in as `uid` (null: signed out); answers the function that puts the seam back. */
  signIn(uid: string | null): () => void;
  /** The requests the fake recorded for one method and path. */
  requests(method: string, path: string): { query: Record<string, string>; body: unknown; status: number; uid: string | null }[];
  close(): Promise<void>;
}

export const SHARE_HOST_FOR_TESTS = 'share.test';

/** Every call to the API base goes to the fake; any other address is refused. */
export function fetchToFake(cloudUrl: string): CloudFetch {
  return (url, init) => {
    if (url.startsWith(DEFAULT_WORKER_URL + '/')) return fetch(cloudUrl + url.slice(DEFAULT_WORKER_URL.length), init);
    return Promise.reject(new Error(`unexpected address ${url}`));
  };
}

/** `now`: the fake's clock (tests that move time hand it the page's manual clock). */
export async function startCommunityCloud(opts: { now?: () => number } = {}): Promise<CommunityTestCloud> {
  const cloud = await startFakeCloud(opts.now ? { now: opts.now } : {});
  cloud.community.shareHost = SHARE_HOST_FOR_TESTS;
  return {
    cloud,
    signIn: (uid) =>
      setCommunityEnvironment({
        fetchFn: fetchToFake(cloud.url),
        getIdToken: async () => (uid ? makeEmulatorStyleToken(uid, { email: `${uid}@example.test` }) : null),
        shareHost: SHARE_HOST_FOR_TESTS,
      }),
    requests: (method, path) => cloud.state.requests.filter((r) => r.method === method && r.path === path),
    close: () => cloud.close(),
  };
}

/** Seeds a vessel: `owner` owns it; `members` maps uids to roles. */
export function seedVessel(cloud: FakeCloud, vid: string, owner: string, members: Record<string, string> = {}): void {
  const entries: Record<string, { role: string; email: string }> = {};
  for (const [uid, role] of Object.entries(members)) entries[uid] = { role, email: `${uid}@example.test` };
  cloud.setDoc(`vehicles/${vid}`, { owner, allowedUsers: [owner, ...Object.keys(members)], members: entries });
}

export interface MarinaSeedFields {
  name: string;
  vehicleIds?: string[];
  facilityUids?: string[];
  transientWelcome?: boolean;
}

/** Seeds a marina; its participants follow the crews of its vessels and its staff. */
export function seedMarina(cloud: FakeCloud, id: string, fields: MarinaSeedFields): void {
  cloud.marinas.addMarina({ id, ...fields });
}
