import { describe, expect, it } from 'vitest';

import { notAnsweringLines, type HubHeartbeatStatus } from './hubSettingsText';
import type { HubProbe } from './hubApi';

const fresh: HubHeartbeatStatus = { headline: '✅ Online — reporting to the cloud', age: '3 min', healthy: true };
const stale: HubHeartbeatStatus = { headline: '⚠️ Not connected', age: '9 h', healthy: false, stale: true };
const down: HubProbe = { reachable: false, error: 'The hub is not answering.', failure: null };

describe('the hub panel’s lines while the hub does not answer this computer', () => {
  it.each([
    {
      what: 'a fresh heartbeat over a hub this computer cannot reach: what the cloud heard, never “Online”',
      probe: down,
      heartbeat: fresh,
      want: ['☁️ The hub’s last heartbeat reached the cloud 3 min ago', '⚪ Not answering right now — The hub is not answering.'],
    },
    {
      what: 'a fresh heartbeat while this computer still asks',
      probe: null,
      heartbeat: fresh,
      want: ['✅ Online — reporting to the cloud · Heartbeat reached the cloud 3 min ago', 'Checking…'],
    },
    {
      what: 'an old heartbeat',
      probe: down,
      heartbeat: stale,
      want: ['⚠️ Not connected · Heartbeat reached the cloud 9 h ago', '⚪ Not answering right now — The hub is not answering.'],
    },
  ])('$what', ({ probe, heartbeat, want }) => {
    expect(notAnsweringLines(probe, heartbeat)).toEqual(want);
  });
});
