// An open conversation across a restart of the cloud, over real sockets on 127.0.0.1: the
// feed drops, comes back to a cloud that has to rebuild the thread, and the message sent
// after the return shows in the conversation.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';

import { attachFeed, createFeed, type Feed } from '../../core/feed/index';
import { webSocketTransport, type WebSocketCtor } from '../../core/feed/transport';
import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import type { Message } from './chatRecords';
import { watchMessages } from './messagingClient';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

const UID = 'u_crew1';
const VID = 'v_quay0001';
const token = makeEmulatorStyleToken(UID);
let cloud: FakeCloud;
let feed: Feed;
const cleanups: (() => void)[] = [];

function seed(c: FakeCloud): void {
  c.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID], lt_vessel_name: 'Quay Light' });
}

async function until(check: () => boolean, what: string, ms = WAIT_LIMIT_MS): Promise<void> {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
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
  feed = createFeed({
    uid: UID,
    apiBase: cloud.url,
    getToken: async () => token,
    clientId: 'c-chat',
    appVersion: '1.0.0',
    transports: { primary: webSocketTransport(WebSocket as unknown as WebSocketCtor) },
  });
  const detach = attachFeed(feed);
  cleanups.push(() => {
    detach();
    feed.stop();
  });
  feed.start();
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
