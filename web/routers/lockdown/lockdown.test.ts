import { afterEach, describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import { setRoutersEnvironment } from '../routersEnvironment';
import {
  applyLockdownState,
  intentDrift,
  intendedRequest,
  lockdownIntentRecord,
  parseLockdownIntent,
  lockdownDrift,
  lockdownMatches,
  lockdownRequest,
  macForAddress,
  macProblem,
  normalizeMac,
  parseLockdownRules,
  plannedApprovedDevices,
  policyWarnings,
  privateMacWarning,
  readLockdownState,
  routerModeCheck,
  unseenDevicesText,
  unseenVesselDevices,
  type LockdownClient,
} from './lockdown';

describe('hardware addresses', () => {
  it.each([
    ['00-1A-2B-3C-4D-5E', '00:1a:2b:3c:4d:5e', null],
    [' 00:1a-2B:3c-4d:5E ', '00:1a:2b:3c:4d:5e', null],
    ['ff:ff:ff:ff:ff:ff', 'ff:ff:ff:ff:ff:ff', 'That is a broadcast address, not a single device.'],
    ['01:00:5e:00:00:01', '01:00:5e:00:00:01', 'That is a broadcast address, not a single device.'],
    ['00:00:00:00:00:00', '00:00:00:00:00:00', 'That address is a placeholder, not a real device.'],
    ['00:1a:2b:3c:4d', null, 'That is not a valid hardware address (it looks like 00:1a:2b:3c:4d:5e).'],
    ['001a2b3c4d5e', null, 'That is not a valid hardware address (it looks like 00:1a:2b:3c:4d:5e).'],
    ['00:1a:2b:3c:4d:5g', null, 'That is not a valid hardware address (it looks like 00:1a:2b:3c:4d:5e).'],
  ])('%s', (text, normal, problem) => {
    expect(normalizeMac(text)).toBe(normal);
    expect(macProblem(text)).toBe(problem);
  });

  it.each([
    ['da:a1:19:00:00:01', 'wireless', true],
    ['da:a1:19:00:00:01', 'both', true],
    ['da:a1:19:00:00:01', 'wired', false],
    ['da:a1:19:00:00:01', 'off', false],
    ['00:1a:2b:3c:4d:5e', 'both', false],
  ] as const)('a private address %s under %s warns: %s', (mac, scope, warns) => {
    expect(privateMacWarning(mac, scope) !== null).toBe(warns);
  });
});

const clients: LockdownClient[] = [
  { mac: '00:00:00:00:00:0A', ip: '192.168.8.40', link: 'wired', deviceName: 'Bilge sensor', deviceId: 'sh_1' },
  { mac: '00:00:00:00:00:0b', ip: '192.168.8.41', link: '2g', deviceName: 'Cabin sensor', deviceId: 'sh_2' },
  { mac: '00:00:00:00:00:0c', ip: '192.168.8.42', link: 'unknown', deviceName: 'Gateway', deviceId: 'lt_1' },
  { mac: '00:00:00:00:00:0d', ip: '192.168.8.43', link: '5g' },
  { mac: '00:00:00:00:00:0e', ip: '192.168.8.44', link: 'wired', deviceName: 'Anchor light', deviceId: 'sh_3' },
];

describe('planned approved devices', () => {
  it.each([
    ['off', []],
    ['wired', ['Anchor light', 'Bilge sensor', 'Gateway', 'This device']],
    ['wireless', ['Cabin sensor', 'Gateway', 'This device']],
    ['both', ['Anchor light', 'Bilge sensor', 'Cabin sensor', 'Gateway', 'This device']],
  ] as const)('scope %s lists %j', (scope, labels) => {
    expect(plannedApprovedDevices(clients, '00:00:00:00:00:0d', scope).map((d) => d.label)).toEqual(labels);
  });

  it('one entry per address: this computer replaces a client of the same address', () => {
    const planned = plannedApprovedDevices(clients, '00-00-00-00-00-0A', 'both');
    expect(planned.filter((d) => d.mac === '00:00:00:00:00:0a')).toEqual([
      { mac: '00:00:00:00:00:0a', label: 'This device', source: 'self' },
    ]);
  });

  it('unseen vessel devices leave out GPS sources, network devices and disabled ones', () => {
    const devices = [
      { id: 'sh_1', name: 'Bilge sensor', type: 'shelly_sensor', role: 'flood' },
      { id: 'sh_9', name: 'Fridge', type: 'shelly_sensor', role: 'temp', localIp: '192.168.8.44' },
      { id: 'sh_8', name: 'Locker', type: 'shelly_sensor', role: 'temp', localIp: '192.168.8.99' },
      { id: 'sh_7', name: 'Old', type: 'shelly_sensor', role: 'temp', enabled: false },
      { id: 'gps_1', name: 'GPS', type: 'gps_source', role: 'gps' },
      { id: 'net_1', name: 'Router', type: 'network_device', role: 'router' },
    ] as DeviceRecord[];
    expect(unseenVesselDevices(clients, devices).map((d) => d.id)).toEqual(['sh_8']);
    expect(macForAddress(clients, '192.168.8.41')).toBe('00:00:00:00:00:0b');
    expect(macForAddress(clients, '192.168.8.99')).toBeNull();
    expect(unseenDevicesText(['Locker'])).toBe(
      '🛑 The router cannot see Locker right now, so it has no entry and would be refused when it wakes. Wake it and reload before turning this on.',
    );
    expect(unseenDevicesText(['Locker', 'Fridge'])).toContain('Locker, Fridge right now, so they have no entry and would be refused when they wake. Wake them');
  });
});

describe('router mode', () => {
  it.each([
    [' Router ', true, null],
    ['wisp', true, null],
    ['NAT', true, null],
    ['ap', false, 'This router is in ap mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.'],
    ['Access Point', false, 'This router is in access point mode, so it is not routing traffic and cannot enforce any of this. Another router on the network is in control.'],
    ['mesh', 'unknown', 'This router reports “mesh” mode, which we don’t recognise — we cannot confirm these restrictions are being applied.'],
    [undefined, 'unknown', 'The router has not reported which mode it is in, so we cannot confirm these restrictions are being applied.'],
  ])('%s', (mode, applies, warning) => {
    expect(routerModeCheck(mode)).toEqual({ applies, warning });
  });
});

const A = '00:00:00:00:00:0a';
const B = '00:00:00:00:00:0b';
const C = '00:00:00:00:00:0c';

describe('lockdown requests', () => {
  it.each([
    ['devices', { catchAll: true, allowMacs: [B, A] }],
    ['traffic', { catchAll: true, allowMacs: [C, A] }],
    ['both', { catchAll: true, allowMacs: [A] }],
    ['off', { catchAll: false, allowMacs: [] }],
  ] as const)('%s', (kind, want) => {
    expect(lockdownRequest(kind, ['00-00-00-00-00-0B', 'nonsense', A, B], [C, 'ff:ff', A])).toEqual(want);
  });

  it('both with no exception among the approved devices blocks every device', () => {
    expect(lockdownRequest('both', [A], [B])).toEqual({ catchAll: true, allowMacs: [] });
  });
});

const listing = (lines: string[]): string => lines.join('\n');

describe('the rule listing', () => {
  it.each([
    ['empty', '', { catchAll: false, allowMacs: [], guestCovered: false }],
    ['none', 'MGTL_LK_APPLIED\nMGTL_LK_NONE\n', { catchAll: false, allowMacs: [], guestCovered: false }],
    [
      'full lockdown with guest',
      listing([
        "firewall.@rule[4].name='mgtl_lk_allow_0'",
        "firewall.@rule[4].src_mac='00:00:00:00:00:0B'",
        "firewall.@rule[5].name='mgtl_lk_allow_g0'",
        "firewall.@rule[5].src_mac='00:00:00:00:00:0c'",
        "firewall.@rule[6].name='mgtl_lk_allow_1'",
        "firewall.@rule[6].src_mac='00:00:00:00:00:0a'  ",
        "firewall.@rule[7].name='mgtl_lk_allow_2'",
        "firewall.@rule[7].src_mac='00:00:00:00:00:0a'",
        "firewall.@rule[8].name='mgtl_lk_deny'",
        "firewall.@rule[9].name='mgtl_lk_deny_guest'",
      ]),
      { catchAll: true, allowMacs: [A, B], guestCovered: true },
    ],
    [
      'only a guest allow rule',
      listing(["firewall.@rule[5].name='mgtl_lk_allow_g0'", "firewall.@rule[5].src_mac='00:00:00:00:00:0c'"]),
      { catchAll: false, allowMacs: [], guestCovered: false },
    ],
    [
      'an unreadable src_mac and a foreign rule with one',
      listing([
        "firewall.@rule[1].name='Allow-DHCP'",
        "firewall.@rule[1].src_mac='00:00:00:00:00:0c'",
        "firewall.@rule[2].name='mgtl_lk_allow_0'",
        "firewall.@rule[2].src_mac='not-a-mac'",
        "firewall.@rule[3].name='mgtl_lk_deny'",
      ]),
      { catchAll: true, allowMacs: [], guestCovered: false },
    ],
  ])('%s', (_name, text, want) => {
    expect(parseLockdownRules(text)).toEqual(want);
  });

  it('matches ignoring order and duplicates', () => {
    const state = { catchAll: true, allowMacs: [A, B], guestCovered: false };
    expect(lockdownMatches(state, { catchAll: true, allowMacs: [B, A, B] })).toBe(true);
    expect(lockdownMatches(state, { catchAll: true, allowMacs: [A] })).toBe(false);
    expect(lockdownMatches(state, { catchAll: false, allowMacs: [] })).toBe(false);
    expect(lockdownMatches({ catchAll: false, allowMacs: [], guestCovered: false }, { catchAll: false, allowMacs: [] })).toBe(true);
    expect(lockdownMatches({ catchAll: false, allowMacs: [A], guestCovered: false }, { catchAll: false, allowMacs: [] })).toBe(false);
  });

  it.each([
    ['rules off, policy off', false, { deviceAcl: 'off', egressFilter: false }, false],
    ['rules on, policy off', true, { deviceAcl: 'off', egressFilter: false }, true],
    ['rules off, policy on', false, { deviceAcl: 'both', egressFilter: false }, true],
    ['rules on with other addresses, policy on', true, { deviceAcl: 'both', egressFilter: false }, false],
  ] as const)('drift: %s', (_name, catchAll, policy, drift) => {
    const state = { catchAll, allowMacs: catchAll ? [C] : [], guestCovered: false };
    const request = lockdownRequest(policy.deviceAcl === 'off' ? 'off' : 'devices', [A], []);
    expect(lockdownDrift(state, policy, request)).toBe(drift);
  });

  it.each([
    ['nothing', null],
    ['a text', 'both'],
    ['an unknown scope', { deviceAcl: 'all', egressFilter: true }],
    ['no filter flag', { deviceAcl: 'both' }],
  ])('an intent that is %s is none', (_name, v) => expect(parseLockdownIntent(v)).toBeNull());

  it('an intent keeps its lists and request, drops entries that are not devices, and reads an older one', () => {
    const stored = {
      deviceAcl: 'off',
      egressFilter: true,
      exceptions: [{ mac: 'AA-BB-CC-00-00-40', label: 'Bilge', source: 'device' }, { mac: 'nope', label: 'x', source: 'manual' }, 'x'],
      manual: [{ mac: A, label: '', source: 'manual' }, { mac: B, label: 'B', source: 'router' }],
      request: { catchAll: true, allowMacs: ['AA:BB:CC:00:00:40', 'junk'] },
    };
    const intent = parseLockdownIntent(JSON.parse(JSON.stringify(stored)))!;
    expect(intent).toEqual({
      policy: { deviceAcl: 'off', egressFilter: true },
      exceptions: [{ mac: 'aa:bb:cc:00:00:40', label: 'Bilge', source: 'device' }],
      manual: [{ mac: A, label: A, source: 'manual' }],
      request: { catchAll: true, allowMacs: ['aa:bb:cc:00:00:40'] },
    });
    expect(parseLockdownIntent(lockdownIntentRecord(intent))).toEqual(intent);
    expect(parseLockdownIntent({ deviceAcl: 'both', egressFilter: false })).toEqual({
      policy: { deviceAcl: 'both', egressFilter: false },
      exceptions: [],
      manual: [],
      request: null,
    });
  });

  it.each([
    // With the request it sent, any difference from it is drift, the deny rule kept or not.
    ['sent request, same rules', [A, C], true, [C, A], false],
    ['sent request, one address gone', [A, C], true, [A], true],
    ['sent request, deny rule gone', [A, C], false, [], true],
    // An older intent has only its policy: the looser rule, over the devices seen now.
    ['older intent, other addresses', null, true, [C], false],
    ['older intent, rules off', null, false, [], true],
  ] as const)('intent drift: %s', (_name, sent, catchAll, macs, drift) => {
    const clients = [{ mac: A.toUpperCase(), ip: '192.168.8.40', link: 'wired' as const, deviceName: 'Bilge' }];
    const intent = {
      policy: { deviceAcl: 'both' as const, egressFilter: false },
      exceptions: [],
      manual: [],
      request: sent ? { catchAll: true, allowMacs: [...sent] } : null,
    };
    expect(intendedRequest(intent, clients)).toEqual(sent ? { catchAll: true, allowMacs: [...sent] } : { catchAll: true, allowMacs: [A] });
    expect(intentDrift({ catchAll, allowMacs: [...macs].sort(), guestCovered: false }, intent, clients)).toBe(drift);
  });

  it('warns in order', () => {
    expect(policyWarnings({ deviceAcl: 'both', egressFilter: true }).map((w) => w.slice(0, 12))).toEqual([
      'Phones and l',
      'Other connec',
      'A device plu',
      'A device joi',
      'This app sti',
    ]);
    expect(policyWarnings({ deviceAcl: 'off', egressFilter: false })).toEqual([]);
  });
});

describe('reading and applying without the agent door', () => {
  let restore: () => void = () => {};
  afterEach(() => restore());

  it('falls back to the SSH commands with no port', async () => {
    const calls: [string, unknown][] = [];
    restore = setRoutersEnvironment({
      common: {
        canDialLan: () => false,
        invoke: async <T,>(command: string, args?: Record<string, unknown>) => {
          calls.push([command, args]);
          return (command === 'apply_lockdown'
            ? "MGTL_LK_APPLIED\nfirewall.@rule[3].name='mgtl_lk_deny'"
            : 'MGTL_LK_NONE') as T;
        },
      },
    });
    const router = { id: 'mgt_net_1', netHost: '192.168.8.1' };
    expect(await readLockdownState(router, 'pw')).toEqual({ catchAll: false, allowMacs: [], guestCovered: false });
    expect(await applyLockdownState(router, 'pw', { catchAll: true, allowMacs: [] })).toEqual({
      catchAll: true,
      allowMacs: [],
      guestCovered: false,
    });
    expect(calls).toEqual([
      ['read_lockdown', { host: '192.168.8.1', password: 'pw', port: null }],
      ['apply_lockdown', { host: '192.168.8.1', password: 'pw', catchAll: true, allowMacs: [], port: null }],
    ]);
  });
});
