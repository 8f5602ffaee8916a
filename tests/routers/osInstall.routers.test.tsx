// @vitest-environment jsdom
// Installing Quaybright OS end to end, inside a private network namespace: the install
// card, whose qb_os_probe, qb_os_flash and LAN requests run in one serving qb-invoke
// (pointed at the test's release server with --os-release), against the router stand-in
// on 192.168.8.1:22 and the HTTPS release server stand-in on 127.0.0.1 (its manifest signed
// with a release key made here). A dry run shows the summary; a real run starts sysupgrade
// with the settings tarball, whose restore into a second tree (the new system) keeps the
// router's SSH identity; its agent answers as Quaybright OS and the panel is told.
import { generateKeyPairSync, sign } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { get as httpsGet } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../fakes/hub/index';
import { RELEASE_PATH, startOsReleaseServer, type OsReleaseServer } from '../fakes/releases/index';
import { startRouterStandIn, type RouterStandIn } from '../fakes/router/standIn';
import { serveNative, stopNativeProcesses, type NativeServer } from '../support/nativeTool';
import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';
import { nativeFetch } from '../../web/shell/index';
import { MemoryStorage, setWebStorage } from '../../web/core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../web/core/store/VehicleManager';
import { forgetHubLitePort } from '../../web/hub/index';
import { setHubEnvironment } from '../../web/hub/hubEnvironment';
import { toFakeCloud } from '../../web/hub/testing/hubTestKit';
import { type RouterOsVerdict, setRoutersEnvironment } from '../../web/routers/index';
import type { RouterAnswer } from '../../web/routers/routersEnvironment';
import { OsInstallCard } from '../../web/routers/screens';
import { WAIT_LIMIT_MS } from '../limits';

if (process.env.QB_IN_NETNS !== '1') throw new Error('these tests dial 192.168.8.0/24: run them with tests/run.d/46-netns-routers.sh');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const VID = 'v_routeros01';
const UID = 'owner-routeros';
const ROUTER_ID = 'mgt_net_9483c4aa0001';
const PASSWORD = 'harbour-Admin-7';
const HOST = '192.168.8.1';
const KEY_ID = Buffer.from('9f185fea4ba4aae8', 'hex');
const LAN_LIMIT_MS = 60_000;

let native: NativeServer;
let cloud: FakeCloud;
let releases: OsReleaseServer;
let router: RouterStandIn | null = null;
let agent: FakeHub | null = null;
let dataHome: string;
let releaseKey: string;
const ipc = new FakeShellIpc()
  .handle('qb_os_probe', (args) => native.call('qb_os_probe', args))
  .handle('qb_os_flash', (args) => native.call('qb_os_flash', args))
  .handle('lan_http_request', (args) => native.call('lan_http_request', args));

let storage: MemoryStorage;
let root: Root;
let container: HTMLElement;
let restores: (() => void)[] = [];

const device: DeviceRecord = {
  id: ROUTER_ID,
  name: 'Mast router',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'glinet',
  netHost: HOST,
  netGpsPollSec: 90,
  netPollSec: 600,
};

/** The shell's https fetch, trusting the release server's test authority. */
function httpsWithTestAuthority(url: string): Promise<RouterAnswer> {
  return new Promise((resolve, reject) => {
    httpsGet(url, { ca: readFileSync(releases.caFile) }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        resolve({ status: res.statusCode ?? 0, text: async () => body, getHeader: (n) => (res.headers[n.toLowerCase()] as string) ?? null });
      });
    }).on('error', reject);
  });
}

beforeAll(async () => {
  // qb-invoke keeps the routers' SSH host keys in this test's own data folder.
  dataHome = mkdtempSync(join(tmpdir(), 'qb-routeros-data-'));
  process.env.XDG_DATA_HOME = dataHome;
  releases = await startOsReleaseServer({ host: '127.0.0.1' });
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  releaseKey = Buffer.concat([Buffer.from('Ed'), KEY_ID, publicKey.export({ format: 'der', type: 'spki' }).subarray(-32)]).toString('base64');
  const manifest = JSON.stringify({
    profile: 'hub-lite',
    board: 'glinet,gl-x750',
    version: '1.4.2',
    image: `${releases.base}images/exact.bin`,
    sha256: releases.imageSha256,
    size: releases.image.length,
  });
  const signature = Buffer.concat([Buffer.from('Ed'), KEY_ID, sign(null, Buffer.from(manifest), privateKey)]).toString('base64');
  releases.publish(`${RELEASE_PATH}channel-hub-lite/glinet_gl-x750.json`, { body: manifest });
  releases.publish(`${RELEASE_PATH}channel-hub-lite/glinet_gl-x750.json.sig`, { body: `untrusted comment: signature\n${signature}\n` });
  native = serveNative(undefined, { args: ['--os-release', releases.base, '--os-release-ca', releases.caFile] });
  await native.ready;
  cloud = await startFakeCloud();
  window.__QB_IPC__ = ipc;
  window.__QB_SHELL__ = true;
});
afterAll(async () => {
  await stopNativeProcesses();
  await cloud?.close();
  await releases?.close();
  delete window.__QB_IPC__;
  delete window.__QB_SHELL__;
  rmSync(dataHome, { recursive: true, force: true });
});
beforeEach(async () => {
  // Each test's stock router is a new one, with a new SSH identity: the app has met none yet.
  rmSync(join(dataHome, 'quaybright', 'router-ssh-host-keys'), { force: true });
  router = await startRouterStandIn({ address: HOST, password: PASSWORD });
  cloud.state.reset();
  cloud.hub.reset();
  cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', VID);
  storage.setItem('lt_devices', JSON.stringify([device]));
  storage.setItem(`net_cred_${ROUTER_ID}`, JSON.stringify({ password: PASSWORD }));
  setWebStorage(storage);
  forgetHubLitePort();
  vi.stubEnv('VITE_QB_OS_RELEASE_BASE', releases.base);
  vi.stubEnv('VITE_QB_OS_RELEASE_KEY', releaseKey);
  vi.stubEnv('VITE_QB_OS_RELEASE_KEY_ID', KEY_ID.toString('hex'));
  const token = makeEmulatorStyleToken(UID);
  const cloudOptions = { getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };
  restores = [
    setRoutersEnvironment({
      common: {
        cloudOptions: () => cloudOptions,
        hubContext: () => ({ vid: VID, ...cloudOptions }),
        lanFetch: (url, options) =>
          url.startsWith('https:') ? httpsWithTestAuthority(url) : nativeFetch(url, { ...options, timeoutMs: Math.max(options.timeoutMs ?? 0, LAN_LIMIT_MS) }),
      },
    }),
  ];
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(async () => {
  act(() => root.unmount());
  container.remove();
  while (restores.length) restores.pop()!();
  vi.unstubAllEnvs();
  setWebStorage(null);
  await router?.stop();
  router = null;
  await agent?.close();
  agent = null;
});

const text = () => container.textContent ?? '';
const button = (label: string) => {
  const b = [...container.querySelectorAll('button')].find((x) => (x.textContent ?? '') === label);
  if (!b) throw new Error(`no button “${label}” in: ${text()}`);
  return b as HTMLButtonElement;
};
const click = (label: string) => act(async () => button(label).click());
async function until(what: () => boolean, ms = 180_000): Promise<void> {
  const end = Date.now() + ms;
  while (!what()) {
    if (Date.now() > end) throw new Error(`timed out; the card shows: ${text()}`);
    await act(() => new Promise((r) => setTimeout(r, 50)));
  }
}

async function checkAndConfirm(onFlashed: (r: RouterOsVerdict) => void = () => {}) {
  act(() => root.render(<OsInstallCard device={device} maySetRouter onFlashed={onFlashed} />));
  await click('Check');
  await until(() => text().includes('Quaybright OS 1.4.2 is available for this router.') || text().includes('⚠️'));
  expect(text()).toContain('Quaybright OS 1.4.2 is available for this router.');
  await click('Install Quaybright OS 1.4.2…');
}

describe('installing Quaybright OS on a stock GL.iNet router', () => {
  it('a dry run checks everything on the router and shows what would carry across', async () => {
    await checkAndConfirm();
    await click('Run the checks only');
    await until(() => text().includes('Every check passed') || text().includes('⚠️'));
    expect(container.querySelector('.os-install-ok')?.textContent).toBe(
      "✅ Every check passed — nothing was flashed. The router would carry across: lan 192.168.8.1/255.255.255.0; ap 'GL-X750-abc' psk2 key:8B; " +
        "lte (glmodem.1_1) apn 'hologram' auth:none pin:none password:0B",
    );
    expect(router!.exists('/tmp/qb-os.bin')).toBe(false);
    expect(router!.exists('/tmp/qb-handoff.tgz')).toBe(false);
    expect(router!.log('sysupgrade.log')).toContain(' -T /tmp/qb-os.bin');
    expect(router!.log('sysupgrade.log')).not.toContain(' -f ');
    expect(releases.requests).toContain(`${RELEASE_PATH}images/exact.bin`);
  }, 400_000);

  it('a real run hands the settings and the cloud key over and follows the router into its new system', async () => {
    const flashed: RouterOsVerdict[] = [];
    await checkAndConfirm((r) => flashed.push(r));
    await click('Yes, install it');
    await until(() => text().includes('Installing Quaybright OS 1.4.2. The router reboots') || text().includes('⚠️'));
    expect(getDevices()[0].netAgentEnrolled).toBe(true);

    await until(() => router!.log('sysupgrade.log').includes(' -f /tmp/qb-handoff.tgz /tmp/qb-os.bin'), WAIT_LIMIT_MS);
    const kept = join(mkdtempSync(join(tmpdir(), 'qb-routeros-kept-')), 'handoff.tgz');
    writeFileSync(kept, readFileSync(join(router!.root, 'tmp/qb-handoff.tgz')));
    const carried = execFileSync('tar', ['-xzOf', kept, 'etc/mgtl-hub-lite.conf'], { encoding: 'utf8' });
    expect(carried).toContain(`VID="${VID}"`);
    expect(carried).toContain(`DEVICE_ID="${ROUTER_ID}"`);
    expect(carried).toMatch(/^DEVICE_TOKEN="[A-Za-z0-9_-]+"$/m);
    expect(carried).toContain('GPS_INTERVAL=90');
    const hostKey = router!.read('/etc/dropbear/dropbear_ed25519_host_key');

    // The router reboots into the new system: its tree is the tarball restored over a fresh
    // one, and its agent answers on the vessel network.
    await router!.stop();
    router = await startRouterStandIn({
      address: HOST,
      password: PASSWORD,
      beforeStart: (treeRoot) => {
        execFileSync('tar', ['-xzf', kept, '-C', treeRoot]);
        writeFileSync(join(treeRoot, 'etc/qb-release'), 'QB_OS_VERSION=1.4.2\n');
      },
    });
    rmSync(join(kept, '..'), { recursive: true, force: true });
    expect(router.read('/etc/dropbear/dropbear_ed25519_host_key')).toBe(hostKey);
    agent = await startFakeHub({ lite: true, host: HOST, hubId: ROUTER_ID, vid: VID });
    agent.state.mgmtKeys = new Set([cloud.hub.mgmtKey(VID, ROUTER_ID)]);
    agent.state.os = { version: '1.4.2', profile: 'hub-lite' };
    restores.push(setHubEnvironment({ hubLitePorts: [agent.port] }));

    await until(() => flashed.length > 0, 120_000);
    expect(flashed[0]).toMatchObject({ verdict: 'quaybright', os: { version: '1.4.2' } });
    // The app's next SSH connection finds the identity it remembered.
    expect(String(await native.call('qb_os_probe', { host: HOST, password: PASSWORD }))).toContain('\nQB_OS=1\n');
  }, 400_000);
});
