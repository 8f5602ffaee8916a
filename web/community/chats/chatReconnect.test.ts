// An open conversation across a restart of the cloud, over real sockets on 127.0.0.1: the
// feed drops, comes back to a cloud that has to rebuild the thread, and the message sent
// after the return shows in the conversation.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { Feed } from '../../core/feed/index';
import { startFeedAs, until } from '../../../tests/fakes/cloud/configTestKit';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import type { Message } from './chatRecords';
import { watchMessages } from './messagingClient';

const UID = 'u_crew1';
const VID = 'v_quay0001';
const token = makeEmulatorStyleToken(UID);
let cloud: FakeCloud;
let feed: Feed;
const cleanups: (() => void)[] = [];

function seed(c: FakeCloud): void {
  c.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID], lt_vessel_name: 'Quay Light' });
}

async function send(text: string): Promise<void> {
  const res = await fetch(`${cloud.url}/api/messaging/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ vid: VID, kind: 'crew', text }),
  });
  expect(res.status).toBe(200);
}

beforeEach(async () => {
  cloud = await startFakeCloud();
  seed(cloud);
  const started = startFeedAs(cloud, UID);
  feed = started.feed;
  cleanups.push(started.stop);
});
afterEach(async () => {
  while (cleanups.length) cleanups.pop()!();
  await cloud.close();
});

describe('an open conversation across a cloud restart', () => {
  it('shows the message sent after the cloud came back', async () => {
    let shown: Message[] = [];
    cleanups.push(watchMessages(`crew_${VID}`, (m) => (shown = m)));
    await send('before the outage');
    await until(() => shown.some((m) => m.text === 'before the outage'), 'the first message');

    // The cloud comes back on the same address with everything it held.
    const port = cloud.port;
    const held = [...cloud.state.docs.entries()];
    await cloud.close();
    await until(() => feed.status() !== 'ready', 'the feed to drop');
    cloud = await startFakeCloud({ port });
    for (const [path, doc] of held) cloud.setDoc(path, doc);
    await until(() => feed.status() === 'ready', 'the feed back');
    await send('sent again after the outage');
    await until(() => shown.some((m) => m.text === 'sent again after the outage'), 'the re-sent message');
    expect(shown.at(-1)).toMatchObject({ authorVehicleId: VID, vesselName: 'Quay Light' });
  });
});
