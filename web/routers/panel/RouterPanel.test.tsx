// @vitest-environment jsdom
// The app-managed router panel against the fake GL.iNet, called in process.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { attachFeed, createFeed } from '../../core/feed/index';
import { makeEmulatorStyleToken, startFakeCloud } from '../../../tests/fakes/cloud/index';
import { toFakeCloud } from '../../hub/testing/hubTestKit';
import { feedOptionsAs } from '../../../tests/fakes/cloud/configTestKit';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { createFakeGlinet, type FakeGlinet } from '../../../tests/fakes/glinet/index';
import { inProcessFetch } from '../../../tests/fakes/routerHttp';
import { glinetSessions } from '../drivers/glinet';
import { type RouterFetch, setRoutersEnvironment } from '../routersEnvironment';
import { RouterPanel } from './RouterPanel';
import { buttons as allButtons, cleanup, mountRoot, remount, text, typeNow as type, until as waitUntil } from '../../core/base/testing/dom';
import { WAIT_LIMIT_MS } from '../../../tests/limits';

let root: Root;
let container: HTMLElement;
let restore: () => void;
let storage: MemoryStorage;
let fake: FakeGlinet;

const router: DeviceRecord = {
  id: 'mgt_net_9483c4123456',
  name: 'Mast router',
  type: 'network_device',
  role: 'Connectivity',
  netVendor: 'glinet',
  netHost: '192.168.8.1',
  netModel: 'GL-X3000',
  netFirmware: '4.5.0',
};

beforeEach(() => {
  glinetSessions.clear();
  storage = new MemoryStorage();
  storage.setItem('lt_active_vehicle_id', 'v_boat');
  storage.setItem('lt_devices', JSON.stringify([router]));
  setWebStorage(storage);
  fake = createFakeGlinet({ firmware: '4.5.0' });
  restore = setRoutersEnvironment({
    common: {
      canDialLan: () => true,
      inDesktopShell: () => false,
      lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
      cloudOptions: () => ({ getIdToken: () => null }),
    },
  });
  ({ host: container, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  restore();
  setWebStorage(null);
});

const until = (what: () => boolean) => waitUntil(what, 'the panel', { ms: WAIT_LIMIT_MS });
const buttons = (label: string) => allButtons(label, { match: 'startsWith' });
const click = async (label: string) => {
  const b = buttons(label)[0];
  if (!b) throw new Error(`no button ${label}; the panel shows: ${text()}`);
  await act(async () => b.click());
};

describe('RouterPanel', () => {
  it('a member without the right sees the sentence and cannot start a change', async () => {
    storage.setItem('lt_my_role', 'monitor');
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    expect(text()).toContain('Changing hub or router settings is limited to the owner and co-owners.');
    await click('🔁 Reboot router');
    expect(buttons('Yes, reboot')).toEqual([]);
    await click('📶 Wi-Fi');
    await click('Load current');
    await until(() => text().includes('Wi-Fi loaded from the router.'));
    const changers = [...container.querySelectorAll<HTMLInputElement>('.router-section-body input')];
    expect(changers.length).toBeGreaterThan(0);
    expect(changers.every((i) => i.disabled)).toBe(true);
    expect(fake.callsTo('wifi', 'set_config')).toEqual([]);
    expect(fake.callsTo('system', 'reboot')).toEqual([]);
  });

  it('a refused saved password opens the prompt, and Verify & save stores the new one', async () => {
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'old-password' }));
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    await click('🔄 Refresh status');
    await until(() => text().includes('🔑 The router refused the saved password'));
    type(container.querySelector<HTMLInputElement>('input[aria-label="Router admin password"]')!, 'wrong-again');
    await click('Verify & save');
    await until(() => text().includes('That password was refused by the router.'));
    type(container.querySelector<HTMLInputElement>('input[aria-label="Router admin password"]')!, 'router-pw');
    await click('Verify & save');
    await until(() => text().includes('Password verified and saved.'));
    expect(JSON.parse(storage.getItem(`net_cred_${router.id}`)!)).toMatchObject({ username: 'root', password: 'router-pw' });
    await click('🔄 Refresh status');
    await until(() => text().includes('Status updated.'));
  });

  it('an APN the router still reports as the old one after 3 s is the mismatch text', async () => {
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    await click('📡 Cellular');
    await until(() => text().includes('APN loaded from the router.'));
    const select = container.querySelector<HTMLSelectElement>('.router-form select')!;
    await act(async () => {
      select.value = 'att-iot';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await click('Apply APN…');
    await click('Yes, apply “broadband”');
    await until(() => text().includes('The router reports APN “harbour.net”, not “broadband” — it may still be reconnecting; reload in a moment.'));
    expect(fake.callsTo('modem', 'set_connect')).toHaveLength(1);
  });

  it('a LAN move lists the Shelly left in the old subnet and moves the router record', async () => {
    const shelly = { id: 'sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'flood', localIp: '192.168.8.40' };
    const puck = { id: 'gps_1', name: 'Puck', type: 'gps_source', role: 'GPS', gpsHost: '10.0.0.7' };
    storage.setItem('lt_devices', JSON.stringify([router, shelly, puck]));
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    let handed: DeviceRecord[] = [];
    await act(async () => root.render(<RouterPanel device={router} setDevices={(d) => (handed = d)} />));
    await click('🌐 Network');
    await until(() => text().includes('Network settings loaded from the router.'));
    const ip = [...container.querySelectorAll<HTMLLabelElement>('label')].find((l) => l.textContent?.startsWith('Router IP'))!.querySelector('input')!;
    type(ip, '192.168.9.1');
    await click('Apply LAN change…');
    expect(text()).toContain('These saved devices will need their addresses updated afterwards:Bilge — 192.168.8.40');
    expect(text()).not.toContain('Puck');
    await click('Yes, move to 192.168.9.1');
    await until(() => text().includes('LAN change sent. The router is moving to 192.168.9.1'));
    expect(fake.state.panel.lan[0]).toMatchObject({ ip: '192.168.9.1' });
    expect(handed.find((d) => d.id === router.id)?.netHost).toBe('192.168.9.1');
  });

  it('upkeep: the factory password warning, the password rules, the change saved, and the internet test', async () => {
    fake = createFakeGlinet({ password: 'admin', panel: { ping: { '1.1.1.1': '4 packets transmitted, 3 received, 25% packet loss\nrtt min/avg/max/mdev = 20.1/40.4/60.2/10.0 ms' } } });
    restore();
    restore = setRoutersEnvironment({
      common: {
        canDialLan: () => true,
        inDesktopShell: () => false,
        lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
        cloudOptions: () => ({ getIdToken: () => null }),
      },
    });
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'admin' }));
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    await click('🛠️ Router upkeep');
    await until(() => text().includes('🛑 This router is still using its factory admin password.'));
    const next = container.querySelector<HTMLInputElement>('input[aria-label="New password"]')!;
    const again = container.querySelector<HTMLInputElement>('input[aria-label="Repeat it"]')!;
    type(next, 'password');
    type(again, 'password');
    expect(text()).toContain('That is a factory default password');
    type(next, 'harbour-light');
    type(again, 'harbour-light');
    await click('Change…');
    await click('Yes, change it');
    await until(() => text().includes('Password changed on the router and saved.'));
    expect(fake.state.password).toBe('harbour-light');
    expect(JSON.parse(storage.getItem(`net_cred_${router.id}`)!)).toMatchObject({ password: 'harbour-light' });
    await click('Run test');
    await until(() => text().includes('⚠️ The router reached 1.1.1.1 in 40 ms, but lost 25% of packets'));
  });

  it('security: reads the rules over SSH, finds this device and applies the approved devices', async () => {
    fake = createFakeGlinet({
      panel: {
        clients: [
          { mac: 'AA:BB:CC:00:00:23', ip: '192.168.8.23', type: 2, online: true },
          { mac: 'AA:BB:CC:00:00:40', ip: '192.168.8.40', type: 0, online: true },
        ],
      },
    });
    const shelly = { id: 'sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'flood', localIp: '192.168.8.40' };
    storage.setItem('lt_devices', JSON.stringify([router, shelly]));
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    const invoked: [string, Record<string, unknown> | undefined][] = [];
    let rules = 'MGTL_LK_NONE';
    restore();
    restore = setRoutersEnvironment({
      common: {
        canDialLan: () => true,
        inDesktopShell: () => true,
        lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
        cloudOptions: () => ({ getIdToken: () => null }),
        invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
          invoked.push([command, args]);
          if (command === 'local_ipv4s') return ['192.168.8.23'] as T;
          if (command === 'apply_lockdown') {
            const macs = (args?.allowMacs as string[]) ?? [];
            rules = [...macs.flatMap((m, i) => [`firewall.@rule[${i}].name='mgtl_lk_allow_${i}'`, `firewall.@rule[${i}].src_mac='${m}'`]), "firewall.@rule[9].name='mgtl_lk_deny'"].join('\n');
            return `MGTL_LK_APPLIED\n${rules}` as T;
          }
          return rules as T;
        },
      },
    });
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    await click('🔒 Security');
    await until(() => container.querySelector('[data-testid="lockdown-summary"]') !== null);
    expect(container.querySelector('[data-testid="lockdown-summary"]')?.textContent).toContain('Lockdown off');
    const both = container.querySelector<HTMLInputElement>('input[name="aclScope"][value="both"]')!;
    await act(async () => both.click());
    expect(text()).toContain('📱 This device');
    expect(text()).toContain('⭐ Bilge');
    await click('Apply security settings…');
    await click('Apply');
    await until(() => text().includes('Security settings applied — the router confirmed them.'));
    const apply = invoked.find(([c]) => c === 'apply_lockdown')![1];
    expect(apply).toEqual({ host: '192.168.8.1', password: 'router-pw', catchAll: true, allowMacs: ['aa:bb:cc:00:00:40', 'aa:bb:cc:00:00:23'], port: null });
    expect(JSON.parse(storage.getItem(`lockdown_intent_${router.id}`)!)).toEqual({
      deviceAcl: 'both',
      egressFilter: false,
      exceptions: [],
      manual: [],
      request: { catchAll: true, allowMacs: ['aa:bb:cc:00:00:40', 'aa:bb:cc:00:00:23'] },
    });
    expect(container.querySelector('[data-testid="lockdown-summary"]')?.textContent).toContain('Devices restricted');
  });

  // What was applied comes back when the panel is opened again: the policy, the devices that
  // keep internet and the approved devices (this computer among them), and a rule changed on
  // the router afterwards shows as drift.
  it.each([
    { kind: 'traffic', scope: null, egress: true, title: 'Traffic restricted', sent: ['aa:bb:cc:00:00:40', '02:bb:cc:00:00:77'] },
    { kind: 'both', scope: 'both', egress: true, title: 'Devices and traffic restricted', sent: ['aa:bb:cc:00:00:40'] },
    { kind: 'devices', scope: 'both', egress: false, title: 'Devices restricted', sent: ['aa:bb:cc:00:00:40', 'aa:bb:cc:00:00:23'] },
  ])('security: $kind is read back as applied after the panel is reopened', async ({ scope, egress, title, sent }) => {
    fake = createFakeGlinet({
      panel: {
        clients: [
          { mac: 'AA:BB:CC:00:00:23', ip: '192.168.8.23', type: 2, online: true },
          { mac: 'AA:BB:CC:00:00:40', ip: '192.168.8.40', type: 0, online: true },
        ],
      },
    });
    const shelly = { id: 'sh_1', name: 'Bilge', type: 'shelly_sensor', role: 'flood', localIp: '192.168.8.40' };
    storage.setItem('lt_devices', JSON.stringify([router, shelly]));
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    const applied: unknown[] = [];
    let rules = 'MGTL_LK_NONE';
    const listing = (macs: string[]) =>
      [...macs.flatMap((m, i) => [`firewall.@rule[${i}].name='mgtl_lk_allow_${i}'`, `firewall.@rule[${i}].src_mac='${m}'`]), "firewall.@rule[9].name='mgtl_lk_deny'"].join('\n');
    restore();
    restore = setRoutersEnvironment({
      common: {
        canDialLan: () => true,
        inDesktopShell: () => true,
        lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
        cloudOptions: () => ({ getIdToken: () => null }),
        invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
          if (command === 'local_ipv4s') return ['192.168.8.23'] as T;
          if (command === 'apply_lockdown') {
            applied.push(args?.allowMacs);
            rules = listing((args?.allowMacs as string[]) ?? []);
            return `MGTL_LK_APPLIED\n${rules}` as T;
          }
          return rules as T;
        },
      },
    });
    const summary = () => container.querySelector('[data-testid="lockdown-summary"]')?.textContent ?? '';
    const openSecurity = async () => {
      await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
      await click('🔒 Security');
      await until(() => summary() !== '');
    };
    const field = (label: string) => {
      const l = [...container.querySelectorAll('label')].find((x) => x.textContent === label)!;
      return container.querySelector<HTMLInputElement>(`[id="${l.htmlFor}"]`)!;
    };
    await openSecurity();
    if (scope) await act(async () => container.querySelector<HTMLInputElement>(`input[name="aclScope"][value="${scope}"]`)!.click());
    if (egress) {
      const filter = [...container.querySelectorAll('label')].find((l) => l.textContent === 'Only carry Quaybright traffic')!;
      await act(async () => filter.querySelector('input')!.click());
      for (const mac of ['AA:BB:CC:00:00:40', '02:BB:CC:00:00:77']) {
        type(field('Add device by hardware address'), mac);
        const add = field('Add device by hardware address').parentElement!.querySelector('button')!;
        await act(async () => add.click());
      }
    }
    await click('Apply security settings…');
    await click('Apply');
    await until(() => text().includes('Security settings applied — the router confirmed them.'));
    expect(applied).toEqual([sent]);
    expect(summary()).toContain(title);

    // Opened again, as after closing the panel: the same policy and lists, no drift.
    root = remount();
    await openSecurity();
    expect(summary()).toContain(title);
    expect(text()).not.toContain('does not match what this app last applied');
    if (egress) {
      expect(text()).toContain('⭐ Bilge');
      expect(text()).toContain('✏️ 02:bb:cc:00:00:77');
    }
    // Applying again sends what was applied before.
    await click('Apply security settings…');
    await click('Apply');
    await until(() => applied.length === 2);
    expect(applied[1]).toEqual(sent);

    // Someone changes the router's rules: one allowed address goes, the deny rule stays.
    rules = listing(sent.slice(1));
    await click('Reload');
    await until(() => text().includes("🛑 The router's firewall does not match what this app last applied"));
  });

  it('a router whose SSH identity changed is reached again only once the user forgets the old one', async () => {
    storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
    const refusal =
      'The router at 192.168.8.1 no longer has the SSH identity it had when this app last connected to it, so the app stopped before signing in — nothing was done on it. If the router was reset or replaced, forget its old identity in the router\'s settings and try again; if not, another machine may be answering in its place.';
    const forgets: unknown[] = [];
    restore();
    restore = setRoutersEnvironment({
      common: {
        canDialLan: () => true,
        inDesktopShell: () => true,
        lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
        cloudOptions: () => ({ getIdToken: () => null }),
        invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
          if (command === 'local_ipv4s') return [] as T;
          if (command === 'forget_router_host_key') {
            forgets.push(args);
            return true as T;
          }
          if (forgets.length === 0) throw new Error(refusal);
          return 'MGTL_LK_NONE' as T;
        },
      },
    });
    await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
    await click('🔒 Security');
    await until(() => text().includes(refusal));
    // Asked first, with what changed and what it would mean if the router was not reset.
    await click('The router was reset — forget its old identity…');
    expect(text()).toContain('another machine on this network may be answering in its place');
    await click('Cancel');
    expect(forgets).toEqual([]);
    await click('The router was reset — forget its old identity…');
    await click('Yes, forget it');
    await until(() => text().includes('Forgot the router’s old identity — the next connection learns its new one. Try again now.'));
    expect(forgets).toEqual([{ host: '192.168.8.1', port: null }]);
    expect(buttons('The router was reset')).toEqual([]);
    await click('Reload');
    await until(() => (container.querySelector('[data-testid="lockdown-summary"]')?.textContent ?? '').includes('Lockdown off'));
  });

  it('“Set it up manually instead” in the desktop app issues the key and shows the steps without touching the router', async () => {
    const cloud = await startFakeCloud();
    try {
      cloud.setDoc('vehicles/v_boat', { owner: 'u1', allowedUsers: ['u1'] });
      const qbOs: DeviceRecord = { ...router, netVendor: 'quaybright', netFirmware: 'Quaybright OS 1.4.2' };
      storage.setItem('lt_devices', JSON.stringify([qbOs]));
      storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
      const invoked: string[] = [];
      const cloudOptions = { getIdToken: () => makeEmulatorStyleToken('u1'), fetchFn: toFakeCloud(cloud.url) };
      restore();
      restore = setRoutersEnvironment({
        common: {
          canDialLan: () => true,
          inDesktopShell: () => true,
          lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
          cloudOptions: () => cloudOptions,
          hubContext: () => ({ vid: 'v_boat', ...cloudOptions }),
          invoke: async <T,>(command: string) => {
            invoked.push(command);
            return '' as T;
          },
        },
      });
      await act(async () => root.render(<RouterPanel device={qbOs} setDevices={() => {}} />));
      await click('Set it up manually instead');
      await until(() => text().includes('Key issued — the manual steps are below.'));
      expect(text()).toContain('⚠️ Manual setup — shown once.');
      const conf = container.querySelector<HTMLTextAreaElement>('textarea[aria-label="Router agent configuration"]')!.value;
      const token = /^DEVICE_TOKEN="([A-Za-z0-9_-]+)"$/m.exec(conf)?.[1];
      expect(cloud.hub.credentials.map((c) => c.token)).toContain(token);
      expect(invoked).not.toContain('enroll_qb_os_hub_lite');
    } finally {
      await cloud.close();
    }
  });

  it('security: the router’s own report that it released the restrictions is told', async () => {
    const cloud = await startFakeCloud();
    cloud.setDoc('vehicles/v_boat', { owner: 'u1', allowedUsers: ['u1'] });
    cloud.setDoc(`vehicles/v_boat/sensorState/${router.id}`, { ts: Date.now(), extra: { wan: 'lte', up: 1, released: '1' } });
    const feed = createFeed({ ...feedOptionsAs(cloud, 'u1'), storage });
    const detach = attachFeed(feed);
    feed.start();
    try {
      storage.setItem(`net_cred_${router.id}`, JSON.stringify({ username: 'root', password: 'router-pw' }));
      restore();
      restore = setRoutersEnvironment({
        common: {
          canDialLan: () => true,
          inDesktopShell: () => true,
          lanFetch: inProcessFetch({ 'http://192.168.8.1': fake.handle }) as unknown as RouterFetch,
          cloudOptions: () => ({ getIdToken: () => null }),
          invoke: async <T,>(command: string) => (command === 'local_ipv4s' ? [] : 'MGTL_LK_NONE') as T,
        },
      });
      await act(async () => root.render(<RouterPanel device={router} setDevices={() => {}} />));
      await click('🔒 Security');
      await until(() => text().includes('The restrictions were switched off automatically.'));
    } finally {
      detach();
      feed.stop();
      await cloud.close();
    }
  });
});
