// Fixes this device reports to the cloud for the vessel: with the vessel's web-hook secret
// when this device holds it, else (a phone that may not see the secret) with a reporter
// token the cloud issues for that vessel and that device only. Reports never throw.

import { MY_ROLE_KEY, IS_OWNER_KEY } from '../../core/base/constants';
import { sleepOn } from '../../core/base/clock';
import { isPlainObject } from '../../core/base/guards';
import { readKey, removeKey, writeKey } from '../../core/base/webStorage';
import { isTrustedCloudBase } from '../../core/cloud/cloudClient';
import { mayViewSecrets } from '../../core/store/secretAccess';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import type { Fix } from '../../core/store/vehicleLocation';
import { deviceReportUrl, sendDeviceReport } from '../../devices';
import { getCachedWebhookSecret, getWebhookSecretWithRetry } from '../../hub';
import { navigationEnvironment } from '../navigationEnvironment';

// ---- The last fix handed to the report call, per source ---------------------------------------

export interface ReportedFix {
  lat: number;
  lon: number;
  at: number;
}

const lastReported = new Map<string, ReportedFix>();

export function lastReportedFix(sourceId: string): ReportedFix | null {
  const f = lastReported.get(sourceId);
  return f ? { ...f } : null;
}

/** Forgets every last reported fix (tests). */
export function clearLastReportedFixes(): void {
  lastReported.clear();
}

// ---- The phone reporter token ---------------------------------------------------------------

export const PHONE_REPORTER_KEY = 'sh_phone_reporter';

interface HeldToken {
  vid: string;
  device: string;
  token: string;
}

function heldToken(): HeldToken | null {
  try {
    const v = JSON.parse(readKey(PHONE_REPORTER_KEY) ?? '') as unknown;
    if (isPlainObject(v) && typeof v.vid === 'string' && typeof v.device === 'string' && typeof v.token === 'string' && v.token) {
      return { vid: v.vid, device: v.device, token: v.token };
    }
  } catch {
    // None held.
  }
  return null;
}

function tokenFor(vid: string, device: string): string {
  const held = heldToken();
  return held && held.vid === vid && held.device === device ? held.token : '';
}

export function dropPhoneReporterToken(): void {
  removeKey(PHONE_REPORTER_KEY);
}

type TokenAttempt = { token: string } | { retry: boolean };

async function requestTokenOnce(vid: string, device: string): Promise<TokenAttempt> {
  const env = navigationEnvironment().position;
  if (!vid || !device.startsWith('phone_')) return { retry: false };
  const idToken = await env.idToken();
  if (!idToken) return { retry: false };
  const base = env.workerBase();
  if (!isTrustedCloudBase(base)) return { retry: false };
  try {
    const res = await env.fetch(`${base}/api/phone/reporter`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${idToken}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ vid, device }),
    });
    if (res.status >= 200 && res.status <= 299) {
      let token: unknown;
      try {
        token = (JSON.parse(await res.text()) as { token?: unknown } | null)?.token;
      } catch {
        token = undefined;
      }
      if (typeof token === 'string' && token) {
        writeKey(PHONE_REPORTER_KEY, JSON.stringify({ vid, device, token }));
        return { token };
      }
      return { retry: true };
    }
    return { retry: res.status === 404 || res.status === 429 || res.status >= 500 };
  } catch {
    return { retry: true };
  }
}

const inFlight = new Map<string, Promise<string>>();

/**
 * The stored token for the pair, else one request per pair at a time (later callers share
 * it), up to `attempts` tries 1.5 s, 3 s, 6 s apart; "" when none could be had.
 */
export function fetchPhoneReporterToken(vid: string, device: string, attempts = 4): Promise<string> {
  const held = tokenFor(vid, device);
  if (held) return Promise.resolve(held);
  const key = `${vid}\n${device}`;
  const running = inFlight.get(key);
  if (running) return running;
  const run = (async () => {
    const { clock } = navigationEnvironment().position;
    let wait = 1_500;
    for (let i = 0; i < Math.max(1, attempts); i++) {
      if (i > 0) {
        await sleepOn(clock, wait);
        wait *= 2;
      }
      const attempt = await requestTokenOnce(vid, device);
      if ('token' in attempt) return attempt.token;
      if (!attempt.retry) break;
    }
    return '';
  })().finally(() => inFlight.delete(key));
  inFlight.set(key, run);
  return run;
}

// ---- Reports ----------------------------------------------------------------------------------

const coord = (n: number): string => n.toFixed(6);

/** The fields after the identity of the report, in order: lat, lon, acc (when known). */
const fixFields = (fix: Fix): Array<readonly [string, string | number | undefined]> => [
  ['lat', coord(fix.lat)],
  ['lon', coord(fix.lon)],
  ['acc', typeof fix.acc === 'number' && Number.isFinite(fix.acc) ? Math.round(fix.acc) : undefined],
];

/**
 * Where this device reports for `sourceId`, without the fix's fields: the phone report with
 * the held token when no web-hook secret is held and a token is, else the web-hook report.
 */
export function gpsReportUrl(sourceId: string, vid: string = getActiveVehicleId()): string | null {
  if (!vid) return null;
  const base = navigationEnvironment().position.workerBase();
  const secret = getCachedWebhookSecret(vid);
  const token = secret ? '' : tokenFor(vid, sourceId);
  if (token) return `${base}/api/phone/gps?${new URLSearchParams({ vid, device: sourceId, t: token })}`;
  return deviceReportUrl({ vid, device: sourceId, event: 'gps.measurement', k: secret }, base);
}

export async function reportGpsFix(sourceId: string, fix: Fix): Promise<boolean> {
  const env = navigationEnvironment().position;
  lastReported.set(sourceId, { lat: fix.lat, lon: fix.lon, at: env.clock.now() });
  const vid = getActiveVehicleId();
  if (!vid) return false;
  const base = env.workerBase();
  const secret = getCachedWebhookSecret(vid);
  const token = secret ? '' : tokenFor(vid, sourceId);
  if (token) {
    const q = new URLSearchParams({ vid, device: sourceId, t: token });
    for (const [name, value] of fixFields(fix)) if (value !== undefined) q.set(name, String(value));
    try {
      const res = await env.fetch(`${base}/api/phone/gps?${q}`, { method: 'GET' });
      if (res.status === 401 || res.status === 403) {
        dropPhoneReporterToken();
        if (res.status === 401) void fetchPhoneReporterToken(vid, sourceId, 1);
      }
      return res.status >= 200 && res.status <= 299;
    } catch {
      return false;
    }
  }
  return sendDeviceReport(
    { vid, device: sourceId, event: 'gps.measurement', k: secret, fields: fixFields(fix) },
    { fetchFn: (url, init) => env.fetch(url, init), base },
  );
}

/** Whether this device can report for the vessel (a secret held or fetched, or a token). */
export async function ensurePhoneReporting(vid: string, deviceId: string): Promise<boolean> {
  if (!vid) return false;
  if (getCachedWebhookSecret(vid)) return true;
  const role = readKey(MY_ROLE_KEY);
  const isOwner = readKey(IS_OWNER_KEY) === '1';
  if (vid !== getActiveVehicleId() || mayViewSecrets({ vid, role, isOwner })) {
    return (await getWebhookSecretWithRetry(vid)) !== '';
  }
  return (await fetchPhoneReporterToken(vid, deviceId)) !== '';
}
