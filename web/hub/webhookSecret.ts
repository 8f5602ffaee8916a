// The vessel's web-hook secret: issued by the cloud, it authenticates sensor reports (the
// query key `k` of every hook URL and of the local receiver's events). The hub link fetches
// it; the cache (one vessel's secret at a time) belongs to core's store. A refusal (403) is
// remembered so the page does not ask again until the member's role changes. The secret is
// never logged.

import { getActiveVehicleId } from '../core/store/VehicleManager';
import { DEMO_VEHICLE_ID } from '../core/base/constants';
import { isSecretDenied, markSecretDenied } from '../core/store/secretAccess';
import { sleepOn } from '../core/base/clock';
import { cloudRequest, idTokenOf, isRecord, withQuery, type HubContext } from './hubContext';
import { hubEnvironment } from './hubEnvironment';
import { readCachedWebhookSecret, writeCachedWebhookSecret } from '../core/store/webhookSecretCache';

export { WEBHOOK_SECRET_KEY, WEBHOOK_SECRET_VID_KEY } from '../core/store/webhookSecretCache';

const SECRET_FETCH_MS = 15_000;

/** The cached secret when it belongs to `vid` (default: the active vessel), else "". */
export const getCachedWebhookSecret: (vid?: string) => string = readCachedWebhookSecret;

export interface SecretAttempt {
  secret: string;
  /** Whether asking again later may help. */
  retryable: boolean;
}

/** Whether an HTTP refusal of the secret may pass if asked again. */
export function retryableSecretStatus(status: number): boolean {
  return status === 404 || status === 429 || status >= 500;
}

/** One request for the secret (none when it cannot help). */
export async function fetchWebhookSecretOnce(vid: string, ctx: HubContext = {}): Promise<SecretAttempt> {
  const no = { secret: '', retryable: false };
  if (!vid || vid === DEMO_VEHICLE_ID || isSecretDenied('webhooksecret', vid)) return no;
  const token = await idTokenOf(ctx);
  if (!token) return no;
  let answer;
  try {
    answer = await cloudRequest(withQuery('/api/webhooksecret', { vid }), token, { timeoutMs: SECRET_FETCH_MS }, ctx);
  } catch {
    return { secret: '', retryable: true };
  }
  if (!answer.ok) {
    if (answer.status === 403) markSecretDenied('webhooksecret', vid);
    return { secret: '', retryable: retryableSecretStatus(answer.status) };
  }
  const secret = isRecord(answer.json) && typeof answer.json.secret === 'string' ? answer.json.secret : '';
  if (!secret) return { secret: '', retryable: true };
  writeCachedWebhookSecret(vid, secret);
  return { secret, retryable: false };
}

/** The cached secret, else one fetch; "" when there is none. */
export async function getWebhookSecret({ vid }: { vid?: string } = {}, ctx: HubContext = {}): Promise<string> {
  const v = vid ?? ctx.vid ?? getActiveVehicleId();
  return getCachedWebhookSecret(v) || (await fetchWebhookSecretOnce(v, ctx)).secret;
}

/**
 * The cached secret, else up to `attempts` fetches, waiting `delayMs` before the second and
 * twice as long before each next one, stopping at an answer that will not change.
 */
export async function getWebhookSecretWithRetry(
  vid: string = getActiveVehicleId(),
  ctx: HubContext = {},
  { attempts = 4, delayMs = 1500 }: { attempts?: number; delayMs?: number } = {},
): Promise<string> {
  const cached = getCachedWebhookSecret(vid);
  if (cached) return cached;
  const clock = hubEnvironment().clock;
  let wait = delayMs;
  for (let i = 0; i < attempts; i++) {
    if (i > 0) {
      await sleepOn(clock, wait);
      wait *= 2;
    }
    const attempt = await fetchWebhookSecretOnce(vid, ctx);
    if (attempt.secret) return attempt.secret;
    if (!attempt.retryable) break;
  }
  return '';
}
