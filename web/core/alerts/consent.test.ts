// Getting a new destination into the cloud before its consent is asked: when the list is
// pushed, and what is said when it cannot be.

import { afterEach, beforeEach, expect, it, vi } from 'vitest';

import { DEMO_VEHICLE_ID } from '../base/constants';
import { MemoryStorage, setWebStorage } from '../base/webStorage';
import { writeConfigBase } from '../configSync/configSyncBase';
import { CONSENT_TEXTS, askConsentForEndpoint, publishEndpoint } from './consent';
import type { NotifyEndpoint } from './endpoints';

const MOM: NotifyEndpoint = { id: 'email:mom@example.com', channel: 'email', address: 'mom@example.com', label: 'Mom', categories: ['flood'], verified: false };
let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  setWebStorage(storage);
});
afterEach(() => setWebStorage(null));

it.each([
  { case: 'local only', sync: 'false', vid: 'v1', pushed: null, cloudList: [MOM], want: CONSENT_TEXTS.localOnly, pushes: 0 },
  { case: 'the demo vessel', sync: null, vid: DEMO_VEHICLE_ID, pushed: null, cloudList: [MOM], want: CONSENT_TEXTS.notInCloud, pushes: 0 },
  { case: 'the push refused', sync: null, vid: 'v1', pushed: 'Your role on this vessel does not allow changing sh_notify_endpoints.', cloudList: [], want: 'Your role on this vessel does not allow changing sh_notify_endpoints.', pushes: 1 },
  { case: 'pushed, but the cloud kept its own list', sync: null, vid: 'v1', pushed: null, cloudList: [], want: CONSENT_TEXTS.notSaved, pushes: 1 },
  { case: 'pushed and in the cloud', sync: null, vid: 'v1', pushed: null, cloudList: [MOM], want: null, pushes: 1 },
])('$case', async ({ sync, vid, pushed, cloudList, want, pushes }) => {
  if (sync !== null) storage.setItem('lt_notif_sync', sync);
  const push = vi.fn(async () => {
    writeConfigBase(vid, { rev: 2, values: { sh_notify_endpoints: JSON.stringify(cloudList) } });
    return pushed;
  });
  expect(await publishEndpoint(vid, MOM, push)).toBe(want);
  expect(push).toHaveBeenCalledTimes(pushes);
});

it.each([
  { published: 'This vessel is not in the cloud.', consent: null, want: 'Added, but couldn’t send the confirmation: This vessel is not in the cloud.' },
  { published: null, consent: { ok: false, reached: true, error: 'That address is not an alert destination of this vessel.' }, want: 'Added, but couldn’t send the confirmation: That address is not an alert destination of this vessel.' },
  { published: null, consent: { ok: true, reached: true, status: 'confirmed' }, want: 'mom@example.com is confirmed.' },
  { published: null, consent: { ok: true, reached: true, status: 'pending' }, want: 'Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.' },
] as const)('consent after publishing: $want', async ({ published, consent, want }) => {
  const ask = vi.fn(async () => consent!);
  expect(await askConsentForEndpoint('v1', MOM, { publish: async () => published, consent: ask })).toBe(want);
  // Nothing is asked of an address the cloud does not hold.
  expect(ask).toHaveBeenCalledTimes(published === null ? 1 : 0);
});
