// Helpers for the hub link's tests: a cloud and a LAN door that answer from scripts and
// record what they were asked, a fresh page state (storage, caches, environment) per test,
// and the context that sends cloud calls to the fake cloud on 127.0.0.1.

import { createManualClock, type ManualClock } from '../../core/base/clock';
import type { CloudFetch } from '../../core/cloud/cloudClient';
import { DEFAULT_WORKER_URL } from '../../core/base/constants';
import { clearSecretDenials } from '../../core/store/secretAccess';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import type { HubContext } from '../hubContext';
import { resetHubLocate } from '../hubDiscovery';
import { forgetHubLitePort } from '../hubDoor';
import { setHubEnvironment, type HubEnvironment, type LanAnswerLike, type LanFetch } from '../hubEnvironment';
import { clearSensorReportCache } from '../sensorReportTarget';

export interface CloudCall {
  method: string;
  path: string;
  url: string;
  auth: string | null;
  body: unknown;
}

export type CloudScript = Record<string, ((call: CloudCall) => { status: number; body?: unknown; text?: string }) | { status: number; body?: unknown; text?: string }>;

/** A cloud answering by "METHOD /path" (query left off); unknown paths answer 404. */
export function scriptedCloud(script: CloudScript, token: string | null = 'id-token') {
  const calls: CloudCall[] = [];
  const fetchFn: CloudFetch = async (url, init) => {
    const u = new URL(url);
    const headers = (init.headers ?? {}) as Record<string, string>;
    const call: CloudCall = {
      method: String(init.method ?? 'GET'),
      path: u.pathname,
      url,
      auth: headers.Authorization ?? null,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
    };
    calls.push(call);
    const entry = script[`${call.method} ${call.path}`];
    const reply = typeof entry === 'function' ? entry(call) : (entry ?? { status: 404, body: { error: 'not scripted' } });
    const text = reply.text ?? (reply.body === undefined ? '' : JSON.stringify(reply.body));
    return { status: reply.status, text: async () => text };
  };
  const ctx: HubContext = { fetchFn, getIdToken: () => token, vid: 'v_test00001' };
  return { calls, ctx, callsTo: (method: string, path: string) => calls.filter((c) => c.method === method && c.path === path) };
}

export interface LanCall {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | null;
  timeoutMs: number | null;
}

export type LanStep = number | { status: number; text?: string } | Error | 'never';

/** A LAN door that answers each request with the next step of `steps` (then 404). */
export function scriptedLan(steps: LanStep[] | ((call: LanCall) => LanStep)) {
  const calls: LanCall[] = [];
  const queue = Array.isArray(steps) ? [...steps] : null;
  const lanFetch: LanFetch = async (url, options) => {
    const call: LanCall = {
      url,
      method: options.method ?? 'GET',
      headers: { ...(options.headers ?? {}) },
      body: options.body ?? null,
      timeoutMs: options.timeoutMs ?? null,
    };
    calls.push(call);
    const step = queue ? (queue.shift() ?? 404) : (steps as (c: LanCall) => LanStep)(call);
    if (step === 'never') return new Promise<LanAnswerLike>(() => {});
    if (step instanceof Error) throw step;
    const s = typeof step === 'number' ? { status: step, text: step === 204 ? '' : JSON.stringify({ status: step }) } : step;
    return { status: s.status, text: async () => s.text ?? '' };
  };
  return { calls, lanFetch };
}

/** What `nativeFetch` throws when a request found no answer: the transport's failure as cause. */
export function transportFailure(message = 'Couldn’t reach 127.0.0.1:8722.'): Error {
  return new Error(message, { cause: 'Failed to connect to 127.0.0.1 port 8722: Connection refused' });
}

export interface HubTestPage {
  storage: MemoryStorage;
  clock: ManualClock;
  env(replacement: Partial<HubEnvironment>): void;
  done(): void;
}

/** Fresh storage, caches and a manual clock for one test; `done` puts everything back. */
export function hubTestPage(): HubTestPage {
  const storage = new MemoryStorage();
  setWebStorage(storage);
  clearSecretDenials();
  forgetHubLitePort();
  clearSensorReportCache();
  resetHubLocate();
  const clock = createManualClock();
  const restores: (() => void)[] = [setHubEnvironment({ clock })];
  return {
    storage,
    clock,
    env: (replacement) => restores.push(setHubEnvironment(replacement)),
    done: () => {
      while (restores.length) restores.pop()!();
      setWebStorage(null);
    },
  };
}

/** Cloud calls sent to the fake cloud while keeping the API base in their address. */
export function toFakeCloud(cloudUrl: string): CloudFetch {
  return (url, init) => {
    if (!url.startsWith(DEFAULT_WORKER_URL + '/')) throw new Error(`unexpected address ${url}`);
    return fetch(cloudUrl + url.slice(DEFAULT_WORKER_URL.length), init);
  };
}

/** Lets pending promise callbacks run (several rounds, for chains of awaits). */
export async function flush(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
