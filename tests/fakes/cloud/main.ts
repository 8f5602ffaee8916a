// Runs the fake cloud on its own:
//   npx tsx tests/fakes/cloud/main.ts [--port N] [--project demo-quaybright] [--seed docs.json]
//                                     [--emulator http://127.0.0.1:PORT]
//                                     [--hub-url http://127.0.0.1:PORT --hub-vid VID]
// Prints one JSON line {"url", "port"} once it listens, serves the /__fake/ control routes,
// and stops on SIGINT or SIGTERM. A seed file holds {"docs": {"<path>": {…fields}}} and may
// add members' hub keys {"hubKeys": [{"vid", "uid", "key"}]} (for a hub run on its own
// with the same keys) and vessels' web-hook secrets {"webhookSecrets": {"<vid>": "…"}}.
// With the identity emulator's address it also answers the account-mail routes (codes for
// e-mail and contact verification, password resets, the welcome mail): each code "sent" is
// printed on standard error and listed by GET /__fake/verify/codes.
// With a hub's address and its vessel, the relay counts that hub (run as its own process)
// connected while its LAN door answers, and relays to it there: commands held while it is
// away are sent when it returns.

import { readFileSync } from 'node:fs';

import { startFakeCloud } from './fakeCloud';
import { watchHubAt } from './hubWatch';
import { addVerifyRoutes } from './verifyRoutes';

function option(name: string): string | undefined {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

const port = Number(option('port') ?? '0');
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error('--port must be 0 to 65535');
  process.exit(2);
}

const cloud = await startFakeCloud({ port, projectId: option('project'), control: true });

const emulatorUrl = option('emulator');
if (emulatorUrl) {
  const outbox = addVerifyRoutes(cloud, {
    emulatorUrl,
    projectId: option('project'),
    onSent: (c) => console.error(`[fake cloud] ${c.channel} code ${c.code} for ${c.to}`),
  });
  cloud.route('GET', '/__fake/verify/codes', () => ({ json: { codes: outbox.codes } }), { auth: false });
}

const seedFile = option('seed');
if (seedFile) {
  const seed = JSON.parse(readFileSync(seedFile, 'utf8')) as {
    docs?: Record<string, Record<string, unknown>>;
    hubKeys?: { vid: string; uid: string; key: string }[];
    webhookSecrets?: Record<string, string>;
  };
  for (const [path, data] of Object.entries(seed.docs ?? {})) cloud.setDoc(path, data);
  for (const { vid, uid, key } of seed.hubKeys ?? []) cloud.hub.setMemberKey(vid, uid, key);
  for (const [vid, secret] of Object.entries(seed.webhookSecrets ?? {})) cloud.hub.webhookSecrets.set(vid, secret);
}

const hubUrl = option('hub-url');
const hubVid = option('hub-vid');
if ((hubUrl === undefined) !== (hubVid === undefined)) {
  console.error('--hub-url and --hub-vid go together');
  process.exit(2);
}
if (hubUrl !== undefined && !/^http:\/\/127(\.\d{1,3}){3}:\d{1,5}\/?$/.test(hubUrl)) {
  console.error('--hub-url must be a loopback address (http://127.x.x.x:PORT)');
  process.exit(2);
}
const hubWatch = hubUrl !== undefined && hubVid !== undefined ? watchHubAt(cloud.hub, { vid: hubVid, url: hubUrl }) : null;

console.log(JSON.stringify({ url: cloud.url, port: cloud.port }));

const stop = () => {
  hubWatch?.stop();
  void cloud.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
