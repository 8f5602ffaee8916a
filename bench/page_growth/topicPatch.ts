// One patch of one device's document, on a vessel topic that holds 100 documents and on one
// that holds 10,000 (a long event log beside the devices), with a query over the devices and
// a watch on one device listening as the dashboard's do. The costs alternate between the two
// sizes, a batch each, so the machine's load falls on both alike. Goal: a patch at 10,000
// documents costs at most twice one at 100.
import { attachFeed } from '../../web/core/feed/feed';
import { subscribeDoc, subscribeQuery } from '../../web/core/feed/listeners';
import { vesselTopic } from '../../web/core/feed/protocol';
import { feedRig, type ScriptedSocket } from '../../web/core/feed/testing/feedTestKit';

const SIZES = [100, 10_000];
const DEVICES = 5;
const PATCHES = Number(process.env.QB_BENCH_PATCHES ?? 400);
const ROUNDS = Number(process.env.QB_BENCH_ROUNDS ?? 7);
const GOAL = 2;

interface Rig {
  socket: ScriptedSocket;
  vid: string;
  seq: number;
  reports: number;
}

// Each size is its own vessel's topic on one feed, so both are held and listened to at once.
async function feedHolding(sizes: number[]): Promise<Map<number, Rig>> {
  const rig = feedRig();
  rig.net.autoPong = true;
  attachFeed(rig.feed);
  const socket = await rig.connect();
  const out = new Map<number, Rig>();
  for (const [k, docs] of sizes.entries()) {
    const vid = `v${k + 1}`;
    const held: Rig = { socket, vid, seq: 1, reports: 0 };
    out.set(docs, held);
    subscribeQuery({ collection: `vehicles/${vid}/devices` }, () => held.reports++);
    subscribeDoc(`vehicles/${vid}/devices/d0`, () => held.reports++);
    const list = [];
    for (let i = 0; i < DEVICES; i++) list.push({ path: `vehicles/${vid}/devices/d${i}`, data: { kind: 'sensor', reading: 0 } });
    for (let i = 0; i < docs - DEVICES; i++)
      list.push({ path: `vehicles/${vid}/logs/e${i}`, data: { at: i, text: `Valve closed at the dock (event ${i})`, level: 'info' } });
    socket.serverSend({ t: 'snapshot', topic: vesselTopic(vid), epoch: 'e1', seq: 1, docs: list });
    socket.serverSend({ t: 'ready', topic: vesselTopic(vid), epoch: 'e1', seq: 1 });
  }
  return out;
}

function patchBatch(rig: Rig): number {
  const topic = vesselTopic(rig.vid);
  const start = performance.now();
  for (let i = 0; i < PATCHES; i++) {
    rig.seq++;
    rig.socket.serverSend({
      t: 'patch',
      topic,
      epoch: 'e1',
      seq: rig.seq,
      ops: [{ path: `vehicles/${rig.vid}/devices/d${rig.seq % DEVICES}`, data: { kind: 'sensor', reading: rig.seq } }],
    });
  }
  return (performance.now() - start) / PATCHES;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const rigs = await feedHolding(SIZES);
for (const n of SIZES) patchBatch(rigs.get(n)!); // warm-up
const costs = new Map<number, number[]>(SIZES.map((n) => [n, []]));
for (let r = 0; r < ROUNDS; r++) for (const n of r % 2 === 0 ? SIZES : [...SIZES].reverse()) costs.get(n)!.push(patchBatch(rigs.get(n)!));

const small = median(costs.get(SIZES[0])!);
const large = median(costs.get(SIZES[1])!);
const ratio = large / small;
for (const n of SIZES) console.log(`topic patch at ${n} documents: ${(median(costs.get(n)!) * 1000).toFixed(1)} us per patch (median of ${ROUNDS} batches of ${PATCHES})`);
const reported = [...rigs.values()].every((r) => r.reports > PATCHES);
console.log(`ratio ${SIZES[1]} / ${SIZES[0]}: ${ratio.toFixed(2)} (goal at most ${GOAL}); the listeners ${reported ? 'heard every patch' : 'did NOT hear the patches'}`);
process.exit(ratio <= GOAL && reported ? 0 : 1);
