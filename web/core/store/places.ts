// The marinas and docks the signed-in user's vessels belong to, read from the place
// documents (`marinas/<id>`, `docks/<id>`) whose `participants` hold the user's uid. The
// record reader is pure; the listener takes the feed's query subscription as a parameter
// (this room sits below the feed), so the screens and the Alerts screen share one reading.

import { isPlainObject } from '../base/guards';
import type { QueryDescription, QuerySnapshot } from '../cloud/cloudSnapshots';

export type PlaceKind = 'marina' | 'dock';

export interface Place {
  kind: PlaceKind;
  id: string;
  /** A dock's `dockLabel` or a marina's `name`; '' when it has none. */
  label: string;
  /** For a dock: the marina it belongs to ('' when unknown, and for a marina). */
  marinaId: string;
  marinaName: string;
  /** Member vessels. */
  vehicleIds: string[];
  /** Vessels that administer the place. */
  adminVids: string[];
  /** Staff accounts of the place. */
  facilityUids: string[];
  /** Vessel id → slip label. */
  slips: Record<string, string>;
  /** The document has a finite `lat` and `lon`. */
  located: boolean;
  /** Id (vessel or account) → display name. */
  names: Record<string, string>;
  /** Number of member vessels. */
  vessels: number;
  /** A marina that accepts visiting boats' slip requests (exactly true in the document). */
  transientWelcome: boolean;
}

export const PLACE_COLLECTIONS: Readonly<Record<PlaceKind, string>> = Object.freeze({ marina: 'marinas', dock: 'docks' });

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string' && x !== '') : []);

function textMap(v: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isPlainObject(v)) return out;
  for (const [key, value] of Object.entries(v)) if (typeof value === 'string') out[key] = value;
  return out;
}

const finite = (v: unknown): boolean => typeof v === 'number' && Number.isFinite(v);

/** One place document as a record; a document without data gives null. */
export function parsePlace(kind: PlaceKind, id: string, data: unknown): Place | null {
  if (!isPlainObject(data) || id === '') return null;
  const vehicleIds = [...new Set(texts(data.vehicleIds))];
  return {
    kind,
    id,
    label: kind === 'dock' ? text(data.dockLabel) : text(data.name),
    marinaId: kind === 'dock' ? text(data.marinaId) : '',
    marinaName: kind === 'dock' ? text(data.marinaName) : '',
    vehicleIds,
    adminVids: texts(data.adminVids),
    facilityUids: texts(data.facilityUids),
    slips: textMap(data.slips),
    located: finite(data.lat) && finite(data.lon),
    names: textMap(data.names),
    vessels: vehicleIds.length,
    transientWelcome: kind === 'marina' && data.transientWelcome === true,
  };
}

/** The query that finds the places of `uid` in one collection. */
export function placesQuery(kind: PlaceKind, uid: string): QueryDescription {
  return { collection: PLACE_COLLECTIONS[kind], where: [{ field: 'participants', op: 'array-contains', value: uid }] };
}

/** The places of one kind that `vid` is a member of, in the order the query listed them. */
export function placesOf(places: readonly Place[], kind: PlaceKind, vid: string): Place[] {
  if (!vid) return [];
  return places.filter((p) => p.kind === kind && p.vehicleIds.includes(vid));
}

export const userMarinas = (places: readonly Place[], vid: string): Place[] => placesOf(places, 'marina', vid);
export const userDocks = (places: readonly Place[], vid: string): Place[] => placesOf(places, 'dock', vid);

/** The place of that kind and id among `places`, or null. */
export function findPlace(places: readonly Place[], kind: PlaceKind, id: string): Place | null {
  return places.find((p) => p.kind === kind && p.id === id) ?? null;
}

/** A query subscription as the feed offers it (`subscribeQuery`). */
export type PlaceQuerySubscribe = (
  query: QueryDescription,
  onNext: (snapshot: QuerySnapshot) => void,
  onError?: (error: unknown) => void,
) => () => void;

/**
 * Follows the places of `uid`: marinas first, then docks, each in the query's order. A
 * collection whose listener fails counts as empty. `onPlaces` is first called once both
 * collections have answered (or failed), then on every change.
 */
export function watchPlaces(uid: string, onPlaces: (places: Place[]) => void, subscribe: PlaceQuerySubscribe): () => void {
  const kinds: PlaceKind[] = ['marina', 'dock'];
  const held: Record<PlaceKind, Place[] | null> = { marina: null, dock: null };
  let active = true;
  const emit = () => {
    if (!active || held.marina === null || held.dock === null) return;
    onPlaces([...held.marina, ...held.dock]);
  };
  const stops = kinds.map((kind) =>
    subscribe(
      placesQuery(kind, uid),
      (snap) => {
        const list: Place[] = [];
        for (const d of snap.docs) {
          const place = parsePlace(kind, d.id, d.data());
          if (place) list.push(place);
        }
        held[kind] = list;
        emit();
      },
      () => {
        held[kind] = [];
        emit();
      },
    ),
  );
  return () => {
    active = false;
    for (const stop of stops) stop();
  };
}
