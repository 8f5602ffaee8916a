// The cloud calls behind the LoRaWAN sensor screens: the vessel's sensors under
// /api/docks/lora/ (signed in), and the station catalogue of models (public).

import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { timeoutReason } from '../../core/base/result';
import { docksApi, type DocksAnswer, type DocksFailure } from '../../core/cloud/docksApi';
import { isLoraNotYet } from './loraErrors';
import { parseLoraCatalog, parseLoraSensorList, parseRelayState, type LoraModel, type LoraSensor, type RelayState } from './loraModel';
import { LORA_TEXTS as T } from './loraTexts';
import { devicesEnvironment } from '../devicesEnvironment';

const CATALOG_PATH = '/api/station/v1/catalog';
const CATALOG_TIMEOUT_MS = 20_000;

const call = (path: string, method: 'GET' | 'POST', data: Record<string, unknown>): Promise<DocksAnswer> =>
  docksApi(`lora/${path}`, method === 'GET' ? { method, qs: data as Record<string, string> } : { method, body: data }, devicesEnvironment().lora.cloudOptions());

export interface AddByScan {
  vid: string;
  devEui: string;
  name?: string;
}

export interface AddByKeys extends AddByScan {
  catalogId: string;
  appKey: string;
}

/** Adds a sensor; a name is sent only when one was given. */
export function addLoraSensor(req: AddByScan | AddByKeys): Promise<DocksAnswer> {
  const body: Record<string, unknown> = { vid: req.vid, devEui: req.devEui };
  if ('appKey' in req) {
    body.catalogId = req.catalogId;
    body.appKey = req.appKey;
  }
  if (req.name) body.name = req.name;
  return call('add', 'POST', body);
}

export const listLoraSensors = (vid: string) => call('list', 'GET', { vid });
export const renameLoraSensor = (vid: string, devEui: string, name: string) => call('rename', 'POST', { vid, devEui, name: name.trim() });
export const removeLoraSensor = (vid: string, devEui: string) => call('remove', 'POST', { vid, devEui });
export const switchLoraRelay = (vid: string, devEui: string, on: boolean) => call('relay', 'POST', { vid, devEui, on });
export const readLoraRelay = (vid: string, devEui: string) => call('relay', 'GET', { vid, devEui });

/** The relay state in a relay answer. */
export const relayOfAnswer = (answer: DocksAnswer): RelayState | null => (answer.ok ? parseRelayState(answer.relay) : null);

export type LoraListState =
  | { state: 'loading' }
  | { state: 'ready'; sensors: LoraSensor[] }
  | { state: 'not-yet' }
  | { state: 'failed'; text: string };

export function listStateOf(answer: DocksAnswer): LoraListState {
  if (answer.ok) return { state: 'ready', sensors: parseLoraSensorList(answer) };
  const failure = answer as DocksFailure;
  if (isLoraNotYet(failure)) return { state: 'not-yet' };
  return { state: 'failed', text: failure.status === 0 && failure.error === T.signInFirst ? T.signInFirst : T.readFailed };
}

/** The vessel's sensors, as the list shows them. */
export async function readLoraList(vid: string): Promise<LoraListState> {
  return listStateOf(await listLoraSensors(vid));
}

export type CatalogResult = { ok: true; models: LoraModel[] } | { ok: false; text: string };

/** The catalogue of models that may be added (no sign-in needed). */
export async function loadLoraCatalog(): Promise<CatalogResult> {
  const env = devicesEnvironment().lora;
  const fetchFn = env.cloudOptions().fetchFn ?? ((url: string, init: RequestInit) => globalThis.fetch(url, init));
  const controller = new AbortController();
  const timer = env.clock.setTimeout(() => controller.abort(timeoutReason()), CATALOG_TIMEOUT_MS);
  let status: number;
  let body: string;
  try {
    const response = await fetchFn(DEFAULT_WORKER_URL + CATALOG_PATH, { method: 'GET', signal: controller.signal });
    status = response.status;
    body = await response.text();
  } catch {
    return { ok: false, text: T.catalogUnreachable };
  } finally {
    env.clock.clearTimeout(timer);
  }
  if (status < 200 || status > 299) return { ok: false, text: T.catalogFailed };
  try {
    return { ok: true, models: parseLoraCatalog(JSON.parse(body)) };
  } catch {
    return { ok: false, text: T.catalogFailed };
  }
}
