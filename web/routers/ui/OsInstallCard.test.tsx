// @vitest-environment jsdom
// The install card over a scripted shell (the probe and the flash), a release location
// that serves a manifest signed in minisign's form, a cloud that mints device tokens and
// a manual clock for the wait.
import { generateKeyPairSync, sign } from 'node:crypto';
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { inProcessFetch, jsonReply } from '../../../tests/fakes/routerHttp';
import { createManualClock, type ManualClock } from '../../core/base/clock';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { osReaderSha256 } from '../osInstall/readerDigest';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import { OS_INSTALL_TEXTS, OsInstallCard } from './OsInstallCard';
import { cleanup, mountRoot, text, until as waitUntil } from '../../core/base/testing/dom';

const BASE = 'https://releases.example.test/os/';
const KEY_ID = Buffer.from('9f185fea4ba4aae8', 'hex');
const { publicKey, privateKey } = generateKeyPairSync('ed25519');
const KEY = Buffer.concat([Buffer.from('Ed'), KEY_ID, publicKey.export({ format: 'der', type: 'spki' }).subarray(-32)]).toString('base64');
const MANIFEST = JSON.stringify({
  profile: 'hub-lite',
  board: 'glinet,gl-x750',
  version: '1.4.2',
  image: `${BASE}images/glinet_gl-x750-1.4.2.bin`,
  sha256: 'b'.repeat(64),
  size: 7_340_032,
});
const SIGNATURE = Buffer.concat([Buffer.from('Ed'), KEY_ID, sign(null, Buffer.from(MANIFEST), privateKey)]).toString('base64');

const router: DeviceRecord = {
  id: 'mgt_net_9483c4123456',
  name: 'Mast router',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'glinet',
  netHost: ' 192.168.8.1 ',
  netGpsPollSec: 60,
  netPollSec: 300,
};

const PROBE = 'QB_BOARD=glinet,gl-x750\nQB_GLVERSION=4.3.7\nQB_MEM=402653184\nQB_UPLINK=none\nQB_PROBE_OK\n';

let root: Root;
let container: HTMLElement;
let restore: () => void = () => {};
let storage: MemoryStorage;
let calls: { cmd: string; args: Record<string, unknown> }[];
let fetched: string[];
let clock: ManualClock;
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
let inShell: boolean;

beforeEach(() => {
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('lt_devices', JSON.stringify([router]));
  storage.setItem(`net_cred_${router.id}`, JSON.stringify({ password: 'harbour-Admin-7' }));
  setWebStorage(storage);
  vi.stubEnv('VITE_QB_OS_RELEASE_BASE', BASE);
  vi.stubEnv('VITE_QB_OS_RELEASE_KEY', KEY);
  vi.stubEnv('VITE_QB_OS_RELEASE_KEY_ID', '9f185fea4ba4aae8');
  calls = [];
  fetched = [];
  clock = createManualClock();
  inShell = true;
  answers = { qb_os_probe: () => PROBE };
  const releases = inProcessFetch({
    'https://releases.example.test': (req) => (req.path.endsWith('.sig') ? { status: 200, body: SIGNATURE } : { status: 200, body: MANIFEST }),
  }) as unknown as RouterFetch;
  restore = setRoutersEnvironment({
    common: {
      inDesktopShell: () => inShell,
      invoke: (async (cmd: string, args?: Record<string, unknown>) => {
        calls.push({ cmd, args: args ?? {} });
        return answers[cmd](args ?? {});
      }) as never,
      lanFetch: (url, options) => {
        fetched.push(url);
        return releases(url, options);
      },
      clock,
      hubContext: () => ({
        vid: 'v_boat',
        getIdToken: () => 'id-token',
        fetchFn: async (url: string) => {
          const token = url.endsWith('/api/hub-lite/enroll') ? { token: 'tok_Router-1' } : {};
          const reply = jsonReply(200, token);
          return { status: reply.status, text: async () => String(reply.body) };
        },
      }),
    },
  });
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  vi.unstubAllEnvs();
  setWebStorage(null);
});

const button = (label: string) => {
  const b = [...container.querySelectorAll('button')].find((x) => x.textContent === label);
  if (!b) throw new Error(`no button “${label}”; the card shows: ${text()}`);
  return b as HTMLButtonElement;
};
const until = (what: () => boolean) => waitUntil(what, 'the card', { every: 5 });
async function click(label: string) {
  await act(async () => button(label).click());
}
function render(props: { device?: DeviceRecord; maySetRouter?: boolean; onFlashed?: () => void } = {}) {
  act(() =>
    root.render(<OsInstallCard device={props.device ?? router} maySetRouter={props.maySetRouter ?? true} onFlashed={props.onFlashed ?? (() => {})} />),
  );
}
const flashCall = () => calls.find((c) => c.cmd === 'qb_os_flash')!;

describe('OsInstallCard', () => {
  it('offers the check beside its explanation; a member who may not change the router cannot press it', () => {
    render({ maySetRouter: false });
    expect(text()).toContain(OS_INSTALL_TEXTS.idle);
    expect(button('Check').disabled).toBe(true);
  });

  it.each([
    { name: 'outside the desktop app', arrange: () => (inShell = false), device: router, want: OS_INSTALL_TEXTS.needsDesktop },
    { name: 'no saved address', arrange: () => {}, device: { ...router, netHost: '  ' }, want: OS_INSTALL_TEXTS.noAddress },
    { name: 'no password', arrange: () => storage.removeItem(`net_cred_${router.id}`), device: router, want: OS_INSTALL_TEXTS.noPassword },
  ])('stops before the router with $name', async ({ arrange, device, want }) => {
    arrange();
    render({ device });
    await click('Check');
    await until(() => text().includes(want));
    expect(text()).toContain(`⚠️ ${want}`);
    expect(calls).toEqual([]);
    // The failure stands under the offer, which stays, with the Check button styled as the card's others.
    const lines = [...container.querySelectorAll('.os-install-line')].map((l) => l.textContent);
    expect(lines).toEqual([OS_INSTALL_TEXTS.idle, `⚠️ ${want}`]);
    expect(button('Check').className).toBe('btn-secondary');
  });

  it.each([
    { probe: PROBE + 'QB_OS=1\n', want: OS_INSTALL_TEXTS.alreadyQbOs },
    { probe: PROBE.replace('glinet,gl-x750', 'glinet,gl-axt1800'), want: 'There is no Quaybright OS build for this router (glinet,gl-axt1800) yet.' },
    { probe: 'QB_BOARD=glinet,gl-x750\n', want: 'The router answered, but did not say what board it is.' },
  ])('refuses before any manifest is asked for: $want', async ({ probe, want }) => {
    answers.qb_os_probe = () => probe;
    render();
    await click('Check');
    await until(() => text().includes(want));
    expect(fetched).toEqual([]);
    expect(calls[0]).toEqual({ cmd: 'qb_os_probe', args: { host: '192.168.8.1', password: 'harbour-Admin-7' } });
    expect(container.querySelector('.os-install-fail')).not.toBeNull();
  });

  it('runs the checks only with the chosen uplink role and shows what would carry across', async () => {
    answers.qb_os_probe = () => PROBE.replace('QB_UPLINK=none', 'QB_UPLINK=wifi\nQB_UPLINK_SSID=Marina Guest');
    answers.qb_os_flash = () =>
      "QB_DRY_RUN_OK\nlan 192.168.8.1/255.255.255.0\nuplink 'Marina Guest' psk2 key:12B\ntarball:\netc/qb/site.json\netc/dropbear/dropbear_ed25519_host_key\n";
    render();
    await click('Check');
    await until(() => text().includes('Quaybright OS 1.4.2 is available for this router.'));
    expect(fetched).toEqual([`${BASE}channel-hub-lite/glinet_gl-x750.json`, `${BASE}channel-hub-lite/glinet_gl-x750.json.sig`]);
    expect(text()).toContain('This router gets its internet over Wi-Fi from “Marina Guest”. What is that network?');
    const radios = [...container.querySelectorAll<HTMLInputElement>('input[name="qb-uplink-role"]')];
    expect(radios.map((r) => [r.value, r.checked])).toEqual([
      ['lan', false],
      ['wan', true],
    ]);
    await act(async () => radios[0].click());
    await click('Install Quaybright OS 1.4.2…');
    expect(text()).toContain(OS_INSTALL_TEXTS.confirm);
    await click('Run the checks only');
    await until(() => text().includes('Every check passed'));
    expect(flashCall().args).toEqual({
      host: '192.168.8.1',
      password: 'harbour-Admin-7',
      board: 'glinet,gl-x750',
      imageUrl: `${BASE}images/glinet_gl-x750-1.4.2.bin`,
      sha256: 'b'.repeat(64),
      size: 7_340_032,
      uplinkRole: 'lan',
      readerSha256: osReaderSha256(),
      hubLiteConfig: '',
      dryRun: true,
    });
    expect(container.querySelector('.os-install-ok')?.textContent).toBe(
      "✅ Every check passed — nothing was flashed. The router would carry across: lan 192.168.8.1/255.255.255.0; uplink 'Marina Guest' psk2 key:12B",
    );
    expect(getDevices()[0].netAgentEnrolled).toBeUndefined();
  });

  it('installs with a fresh cloud key, marks the router enrolled, and gives up after 15 minutes', async () => {
    answers.qb_os_flash = () => 'QB_FLASH_STARTED\nlan 192.168.8.1/255.255.255.0\ntarball:\netc/qb/site.json\n';
    const onFlashed = vi.fn();
    render({ onFlashed });
    await click('Check');
    await until(() => text().includes('is available'));
    await click('Install Quaybright OS 1.4.2…');
    await click('Yes, install it');
    await until(() => text().includes('Installing Quaybright OS 1.4.2. The router reboots'));
    const args = flashCall().args;
    expect(args).toMatchObject({ uplinkRole: '', dryRun: false, readerSha256: osReaderSha256() });
    const config = String(args.hubLiteConfig);
    for (const line of ['VID="v_boat"', `DEVICE_ID="${router.id}"`, 'DEVICE_TOKEN="tok_Router-1"', 'GPS_INTERVAL=60', 'MODEM_INTERVAL=300', 'HUB_LITE_ENABLED=1']) {
      expect(config.split('\n')).toContain(line);
    }
    expect(getDevices()[0].netAgentEnrolled).toBe(true);

    // Each 15 s step once the card waits on it; the 15 minutes pass on the manual clock alone.
    const started = clock.now();
    await until(() => {
      if (text().includes(OS_INSTALL_TEXTS.notAnswered)) return true;
      if (clock.pending().length) act(() => clock.advance(15_000));
      return false;
    });
    expect(clock.now() - started).toBeGreaterThanOrEqual(15 * 60_000);
    expect(container.querySelector('.os-install-fail')?.textContent).toBe(`⚠️ ${OS_INSTALL_TEXTS.notAnswered}`);
    expect(onFlashed).not.toHaveBeenCalled();
  });

  it('shows the native sentence of a refused installation unchanged', async () => {
    const sentence = 'The router does not have enough free memory to hold the image — reboot it and try again. Nothing was changed on it.';
    answers.qb_os_flash = () => Promise.reject(sentence);
    render();
    await click('Check');
    await until(() => text().includes('is available'));
    await click('Install Quaybright OS 1.4.2…');
    await click('Run the checks only');
    await until(() => text().includes(sentence));
    expect(text()).toContain(`⚠️ ${sentence}`);
  });
});
