// A marina's service catalogue: the kinds of service a marina may list (its own kinds are
// "custom:<name>"), and the entries of a `services` answer with their texts cut to size,
// the notice clamped to a week and a menu address kept only when it is a web address.

import { isPlainObject } from '../../core/base/guards';

export const SERVICE_KINDS = [
  'maintenance',
  'boat_wash',
  'fuel_delivery',
  'pump_out',
  'food_to_go',
  'food_delivery',
  'provisions',
  'dockhand_assist',
  'launch_haul',
  'trash_pickup',
  'laundry',
  'package_hold',
  'transport',
  'reservation',
  'general_office',
] as const;
export type BuiltInKind = (typeof SERVICE_KINDS)[number];
export type ServiceKind = BuiltInKind | `custom:${string}`;

const CUSTOM_KIND = /^custom:[a-z0-9_-]{1,40}$/;

export function isServiceKind(v: unknown): v is ServiceKind {
  return typeof v === 'string' && ((SERVICE_KINDS as readonly string[]).includes(v) || CUSTOM_KIND.test(v));
}

export const isCustomKind = (kind: ServiceKind): boolean => kind.startsWith('custom:');

export type ServiceSchedule = 'none' | 'optional' | 'required';

export interface ServiceEntry {
  kind: ServiceKind;
  label: string;
  description: string;
  hours: string;
  priceNote: string;
  /** Minutes of notice the marina needs, 0..10080. */
  leadTimeMin: number;
  schedule: ServiceSchedule;
  deliverToBoat: boolean;
  menuText: string;
  /** An http(s) address, else empty. */
  menuUrl: string;
}

export const MAX_LEAD_TIME_MIN = 10_080;

const cut = (v: unknown, n: number): string => (typeof v === 'string' ? v.slice(0, n) : '');

const WEB_ADDRESS = /^https?:\/\/\S/i;

/** The menu address when it is an http or https address with something after the scheme. */
export function menuAddress(v: unknown): string {
  const url = cut(v, 2000);
  return WEB_ADDRESS.test(url) ? url : '';
}

function leadTime(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return 0;
  return Math.min(MAX_LEAD_TIME_MIN, Math.max(0, Math.round(v)));
}

export function parseServiceEntry(raw: unknown): ServiceEntry | null {
  if (!isPlainObject(raw) || !isServiceKind(raw.kind)) return null;
  const label = cut(raw.label, 40).trim();
  if (!label) return null;
  return {
    kind: raw.kind,
    label,
    description: cut(raw.description, 300),
    hours: cut(raw.hours, 80),
    priceNote: cut(raw.priceNote, 80),
    leadTimeMin: leadTime(raw.leadTimeMin),
    schedule: raw.schedule === 'optional' || raw.schedule === 'required' ? raw.schedule : 'none',
    deliverToBoat: raw.deliverToBoat === true,
    menuText: cut(raw.menuText, 2000),
    menuUrl: menuAddress(raw.menuUrl),
  };
}

export interface Catalogue {
  /** False: the marina does not take requests in the app. */
  available: boolean;
  marinaName: string;
  entries: ServiceEntry[];
}

export function parseCatalogue(answer: unknown): Catalogue {
  const a = isPlainObject(answer) ? answer : {};
  const list = Array.isArray(a.services) ? a.services : [];
  return {
    available: a.available !== false,
    marinaName: typeof a.marinaName === 'string' ? a.marinaName : '',
    entries: list.map(parseServiceEntry).filter((e): e is ServiceEntry => e !== null),
  };
}

/** "<hours> · <price note>", either alone when the other is empty. */
export const hoursAndPrice = (e: Pick<ServiceEntry, 'hours' | 'priceNote'>): string =>
  [e.hours, e.priceNote].filter((t) => t.trim() !== '').join(' · ');
