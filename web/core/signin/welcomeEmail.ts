// After every sign-in the root frame asks the cloud whether this account should get its
// welcome mail; the cloud decides (and sends it once). Nothing here is shown to the user.

import { resolveWorkerBase } from '../cloud/cloudClient';
import { errorMessage } from './signinErrors';

export interface WelcomeLog {
  warn(text: string): void;
  info(text: string): void;
}

export type WelcomeFetch = (url: string, init: RequestInit) => Promise<{ ok: boolean; status: number; text(): Promise<string> }>;

export async function requestWelcomeEmail(
  getIdToken: () => Promise<string | null | undefined> | string | null | undefined,
  opts: { fetchFn?: WelcomeFetch; workerBase?: string; log?: WelcomeLog } = {},
): Promise<void> {
  const log: WelcomeLog = opts.log ?? { warn: (t) => console.warn(t), info: (t) => console.info(t) };
  const fetchFn: WelcomeFetch = opts.fetchFn ?? ((url, init) => globalThis.fetch(url, init));
  try {
    const token = await getIdToken();
    if (!token) return;
    const res = await fetchFn(`${resolveWorkerBase(opts.workerBase)}/api/auth/welcome`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}` },
    });
    if (!res.ok) {
      log.warn(`welcome email: HTTP ${res.status}`);
      return;
    }
    type WelcomeAnswer = { sent?: unknown; reason?: unknown } | null;
    let answer: WelcomeAnswer;
    try {
      answer = JSON.parse(await res.text()) as WelcomeAnswer;
    } catch {
      answer = null;
    }
    if (answer && answer.sent === false) {
      const reason = typeof answer.reason === 'string' && answer.reason !== '' ? answer.reason : 'no reason given';
      log.info(`welcome email: not sent — ${reason}`);
    }
  } catch (e) {
    log.warn(`welcome email: request failed — ${errorMessage(e)}`);
  }
}
