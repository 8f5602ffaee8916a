import { describe, expect, it } from 'vitest';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { UplinkScanEntry } from '../drivers/types';
import {
  adminPasswordProblem,
  apnReadBackText,
  dataByDevice,
  devicesLeftByLanMove,
  firmwareCardText,
  firmwareProgressText,
  formatBytes,
  firmwareInstallQuestion,
  INSTALL_RESETS,
  parsePing,
  parseWanUsage,
  pingText,
  readSerialPorts,
  readUsbGpsOutput,
  SETTINGS_LOST_WARNING,
  sortScanResults,
  usageSize,
  usageSummary,
} from './panelLogic';

const scan = (ssid: string, band: UplinkScanEntry['band'], signal: number | undefined, saved = false): UplinkScanEntry => ({
  ssid,
  band,
  signal,
  saved,
  secured: true,
});

describe('the uplink scan', () => {
  it('keeps the stronger of a name twice on one band, sorts 5 GHz first and saved networks first', () => {
    const sorted = sortScanResults([
      scan('Marina', '2g', -80),
      scan('Marina', '2g', -60),
      scan('', '5g', -30),
      scan('Loud', '5g', -40),
      scan('Home', '5g', -75, true),
      scan('Odd', '', undefined),
      scan('Marina', '5g', -70),
    ]);
    expect(sorted.map((e) => [e.ssid, e.band, e.signal])).toEqual([
      ['Home', '5g', -75],
      ['Loud', '5g', -40],
      ['Marina', '5g', -70],
      ['Marina', '2g', -60],
      ['Odd', '', undefined],
    ]);
  });
});

describe('data by device', () => {
  const now = 10 * 86_400_000;
  it('has no per-day figure for a 30-minute client and names a dominant one', () => {
    const usage = dataByDevice(
      [
        { mac: 'a', online: true, link: 'wired', blocked: false, label: 'Laptop', txSession: 600 * 1024, rxSession: 0, since: now - 30 * 60_000 },
        { mac: 'b', online: true, link: '2g', blocked: false, label: 'Bilge', known: true, txSession: 100 * 1024, rxSession: 100 * 1024, since: now - 2 * 86_400_000 },
        { mac: 'c', online: true, link: '2g', blocked: false, label: 'Idle', txSession: 0, rxSession: 0 },
      ],
      now,
    );
    expect(usage.rows.map((r) => [r.label, r.kb, r.share, r.perDayKb])).toEqual([
      ['Laptop', 600, 75, null],
      ['Bilge', 200, 25, 100],
    ]);
    expect(usage.dominant).toBe('Laptop accounts for 75% of recent traffic on this network.');
  });

  it.each([
    [512, '512 B'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [5.25 * 1024 * 1024, '5.3 MB'],
    [3 * 1024 ** 4, '3.0 TB'],
  ])('formats %d bytes as %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('cellular', () => {
  it.each([
    ['broadband', 'broadband', 'Applied — the router reports APN “broadband”.'],
    ['broadband', 'old.apn', 'The router reports APN “old.apn”, not “broadband” — it may still be reconnecting; reload in a moment.'],
    ['broadband', null, 'Applied — the modem is reconnecting; reload the APN in a moment to verify.'],
  ])('applying %s and reading %s', (wanted, read, text) => {
    expect(apnReadBackText(wanted, read)).toBe(text);
  });

  it.each([
    [{ cycle: '2026-12', cellular: 0, wifi: 0, wired: 0 }, 'No usage recorded yet this billing cycle.'],
    [{ cycle: '2026-12', cellular: 2048, wifi: 0, wired: 0 }, 'All 2.0 MB went over cellular this cycle — nothing avoided the data plan.'],
    [{ cycle: '2026-12', cellular: 0, wifi: 500, wired: 0 }, 'All 500 KB avoided the data plan this cycle.'],
    [{ cycle: '2026-12', cellular: 1024 * 1024 * 12, wifi: 1024 * 1024 * 4, wired: 0 }, '4.00 GB of 16.0 GB (25%) avoided the data plan this cycle.'],
  ])('usage %j', (usage, text) => {
    expect(usageSummary(usage)).toBe(text);
  });

  it('reads the usage answer, counting anything that is not a size as 0', () => {
    expect(parseWanUsage({ usage: { cycle: 'c1', cellular: -5, wifi: '3', wired: 7 } })).toEqual({ cycle: 'c1', cellular: 0, wifi: 0, wired: 7 });
    expect(parseWanUsage({ usage: { cellular: 1 } })).toBeNull();
    expect(usageSize(0)).toBe('0 MB');
    expect(usageSize(20 * 1024)).toBe('20 MB');
  });
});

describe('a LAN move', () => {
  it('lists a Shelly left in the old subnet, not a GPS source elsewhere', () => {
    const devices = [
      { id: 'r1', name: 'Router', type: 'network_device', role: 'router', netHost: '192.168.8.1' },
      { id: 's1', name: 'Bilge', type: 'shelly_sensor', role: 'flood', localIp: '192.168.8.40' },
      { id: 'g1', name: 'Puck', type: 'gps_source', role: 'gps', gpsHost: '10.0.0.7' },
      { id: 'r2', name: 'Dish', type: 'network_device', role: 'router', netHost: '192.168.8.9' },
    ] as DeviceRecord[];
    expect(
      devicesLeftByLanMove(devices, 'r1', { ip: '192.168.8.1', netmask: '255.255.255.0' }, { ip: '192.168.9.1', netmask: '255.255.255.0' }),
    ).toEqual([
      { name: 'Bilge', ip: '192.168.8.40' },
      { name: 'Dish', ip: '192.168.8.9' },
    ]);
    expect(
      devicesLeftByLanMove(devices, 'r1', { ip: '192.168.8.1', netmask: '255.255.255.0' }, { ip: '192.168.8.1', netmask: '255.255.0.0' }),
    ).toEqual([]);
  });
});

describe('position', () => {
  it.each([
    [
      '[usb-gps] opkg update failed\n[usb-gps] installing kmod-usb-serial\nERROR: no package kmod-usb-serial-pl2303',
      { ok: false, driversReady: false, message: 'no package kmod-usb-serial-pl2303' },
    ],
    [
      '[usb-gps] drivers installed\n[usb-gps] OK — /dev/ttyACM0 receiving NMEA',
      { ok: true, driversReady: true, message: 'Receiver working — /dev/ttyACM0 receiving NMEA' },
    ],
    [
      'drivers installed\nWARNING: no receiver found\nplug it in',
      { ok: true, driversReady: true, message: '⚠️ no receiver found plug it in' },
    ],
    ['', { ok: true, driversReady: true, message: 'Done.' }],
  ])('installer output %#', (output, outcome) => {
    expect(readUsbGpsOutput(output)).toEqual(outcome);
  });

  it('never offers the modem AT port', () => {
    expect(readSerialPorts('MGTL_AT_PORT="/dev/ttyUSB3"\n/dev/ttyUSB3\n/dev/ttyACM0\n/dev/ttyUSB2\nnot a port\n')).toEqual({
      atPort: '/dev/ttyUSB3',
      ports: ['/dev/ttyACM0', '/dev/ttyUSB2'],
    });
    expect(readSerialPorts('/dev/ttyUSB2\n/dev/ttyUSB0\nMGTL_AT_PORT=elsewhere')).toEqual({ atPort: '/dev/ttyUSB2', ports: ['/dev/ttyUSB0'] });
  });
});

describe('upkeep', () => {
  it.each([
    ['short', 'short', 'Use at least 8 characters.'],
    ['Password', 'Password', 'That is a factory default password — it is the first thing anyone tries on a shared marina network.'],
    ['12345678', '12345678', 'That is a factory default password — it is the first thing anyone tries on a shared marina network.'],
    ['seven77 ', 'seven77 ', 'Leading or trailing spaces are too easy to mistype later.'],
    ['harbour-light', 'harbour-lite', "The two entries don't match."],
    ['harbour-light', 'harbour-light', null],
  ])('%j', (next, repeat, problem) => {
    expect(adminPasswordProblem(next, repeat)).toBe(problem);
  });

  it('a firmware that cannot keep settings warns in the card and in the confirmation', () => {
    const check = { current: '4.3.7', available: '4.5.0', keepsConfig: false, notes: 'Fixes.' };
    expect(firmwareCardText(check)).toEqual({
      title: 'Firmware update available',
      detail: ['Version 4.5.0 is available (this router is on 4.3.7).', SETTINGS_LOST_WARNING, 'Fixes.'],
    });
    expect(firmwareInstallQuestion(check)).toHaveLength(2);
    expect(firmwareInstallQuestion(check)[1]).toBe(INSTALL_RESETS);
    expect(firmwareCardText({ keepsConfig: true })).toEqual({
      title: 'Firmware unknown',
      detail: ['This is the newest version the vendor offers for this model.'],
    });
    expect(firmwareProgressText({ status: 'downloading', percent: 40 })).toBe('Downloading — 40%');
    expect(firmwareProgressText({ status: 'odd', message: 'Busy.' })).toBe('Busy.');
  });

  it.each([
    [
      'busybox',
      'PING 1.1.1.1 (1.1.1.1): 56 data bytes\n64 bytes from 1.1.1.1: seq=0 ttl=57 time=31.2 ms\n\n--- 1.1.1.1 ping statistics ---\n4 packets transmitted, 4 packets received, 0% packet loss\nround-trip min/avg/max = 29.1/31.6/35.0 ms',
      { reachable: true, lossPct: 0, avgMs: 31.6 },
      "✅ The router reached 1.1.1.1 in 32 ms — the router's internet connection is working.",
    ],
    [
      'iputils with loss',
      '4 packets transmitted, 3 received, 25% packet loss, time 3004ms\nrtt min/avg/max/mdev = 20.1/40.4/60.2/10.0 ms',
      { reachable: true, lossPct: 25, avgMs: 40.4 },
      '⚠️ The router reached 1.1.1.1 in 40 ms, but lost 25% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.',
    ],
    [
      'all lost',
      '4 packets transmitted, 0 received, 100% packet loss',
      { reachable: false, lossPct: 100, avgMs: null },
      '⚠️ The router could not reach 1.1.1.1. Its own internet connection is down — this is not a problem with your phone or the app.',
    ],
    [
      'no summary line',
      '64 bytes from 1.1.1.1: seq=0 ttl=57 time=31.2 ms',
      { reachable: true, lossPct: null, avgMs: null },
      "✅ The router reached 1.1.1.1 — the router's internet connection is working.",
    ],
    [
      'counts without a loss figure',
      '5 packets transmitted, 4 received',
      { reachable: true, lossPct: 20, avgMs: null },
      '⚠️ The router reached 1.1.1.1, but lost 20% of packets — the link is up and unreliable, which looks like everything working until it doesn’t.',
    ],
  ])('ping output: %s', (_name, output, parsed, text) => {
    expect(parsePing(output)).toEqual(parsed);
    expect(pingText('1.1.1.1', parsePing(output)).text).toBe(text);
  });
});
