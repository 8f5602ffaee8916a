// The table of router drivers, by the vendor key a router's device record stores, with
// what each kind can do. A screen offers a function only when its capability is set and
// the driver has the operation.

import { cradlepointOperations } from './cradlepoint';
import { glinetOperations } from './glinet';
import { peplinkOperations } from './peplink';
import { qbOsOperations } from './quaybright';
import { starlinkOperations } from './starlink';
import {
  CAPABILITY_NAMES,
  type RouterCapabilities,
  type RouterCapability,
  type RouterCredential,
  type RouterDriver,
  type RouterMeta,
  type RouterOperations,
} from './types';

function capabilities(...set: RouterCapability[]): RouterCapabilities {
  return Object.freeze(Object.fromEntries(CAPABILITY_NAMES.map((c) => [c, set.includes(c)]))) as RouterCapabilities;
}

const MANAGED = [
  'lanConfigRead',
  'lanConfigWrite',
  'wifiRead',
  'wifiWrite',
  'dhcpReservations',
  'uplinkWifi',
  'clientList',
  'adminPassword',
  'firmwareUpdate',
] as const satisfies readonly RouterCapability[];

function driver<S>(meta: RouterMeta, caps: RouterCapabilities, ops: RouterOperations<S>): RouterDriver {
  return Object.freeze({ meta: Object.freeze(meta), capabilities: caps, ...ops }) as RouterDriver;
}

export const glinetDriver = driver(
  {
    vendor: 'glinet',
    label: 'GL.iNet router',
    icon: '📶',
    blurb: 'GL.iNet Spitz-class cellular routers (GL-X3000 / XE3000 / X750V2), managed on your LAN.',
    defaultPort: 80,
    needsCreds: true,
    transport: 'lan',
  },
  capabilities('gps', 'modemStatus', 'wanStatus', 'dataUsage', 'apnRead', 'apnWrite', 'portForwarding', 'ping', 'lockdown', 'qbOsFlash', 'reboot', ...MANAGED),
  glinetOperations,
);

export const peplinkDriver = driver(
  {
    vendor: 'peplink',
    label: 'Peplink / Pepwave router',
    icon: '🛰️',
    blurb: 'Peplink Balance and Pepwave MAX routers, managed on your LAN.',
    defaultPort: 443,
    needsCreds: true,
    transport: 'lan',
  },
  capabilities('gps', 'modemStatus', 'wanStatus'),
  peplinkOperations,
);

export const cradlepointDriver = driver(
  {
    vendor: 'cradlepoint',
    label: 'Cradlepoint router',
    icon: '📡',
    blurb: 'Cradlepoint CBA/IBR series (NCOS), managed on your LAN — no NetCloud account needed.',
    defaultPort: 443,
    needsCreds: true,
    transport: 'lan',
  },
  capabilities('gps', 'modemStatus', 'wanStatus', 'dataUsage'),
  cradlepointOperations,
);

export const starlinkDriver = driver(
  {
    vendor: 'starlink',
    label: 'Starlink',
    icon: '🛰️',
    blurb: 'A Starlink dish, read by the vessel’s hub — obstructions, outages, speed and its GPS.',
    defaultPort: 9200,
    needsCreds: false,
    transport: 'hub',
  },
  capabilities('gps', 'wanStatus', 'reboot'),
  starlinkOperations,
);

export const qbOsDriver = driver(
  {
    vendor: 'quaybright',
    label: 'Quaybright OS',
    icon: '⚓',
    blurb: 'A GL.iNet router running Quaybright OS, managed through its hub-lite.',
    defaultPort: 8722,
    needsCreds: false,
    transport: 'lan',
  },
  capabilities('wanStatus', 'reboot', ...MANAGED),
  qbOsOperations,
);

export const ROUTER_DRIVERS: Readonly<Record<string, RouterDriver>> = Object.freeze({
  glinet: glinetDriver,
  peplink: peplinkDriver,
  cradlepoint: cradlepointDriver,
  starlink: starlinkDriver,
  quaybright: qbOsDriver,
});

export function getRouterDriver(vendor: unknown): RouterDriver | undefined {
  return typeof vendor === 'string' && Object.hasOwn(ROUTER_DRIVERS, vendor) ? ROUTER_DRIVERS[vendor] : undefined;
}

/** True when the driver signs in with a password and the credential has none (a refused password, without asking the router). */
export function routerNeedsPassword(driver: RouterDriver, credential: RouterCredential | null | undefined): boolean {
  return driver.meta.needsCreds !== false && !credential?.password;
}

/** Whether a screen may offer `capability`: the flag is set and the driver has `operation`. */
export function offersOperation(driver: RouterDriver, capability: RouterCapability, operation: keyof RouterOperations<unknown>): boolean {
  return driver.capabilities[capability] && typeof driver[operation] === 'function';
}
