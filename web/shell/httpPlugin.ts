// Binding of the desktop shell's HTTP plug-in, which carries the page's https requests
// to hosts the content security policy would not let the web view reach itself.
//
// Request of "plugin:http|fetch": {url, method, headers, body, timeoutMs}
// (headers a map of text, body text or null, timeoutMs null for the shell's default);
// answer {status, headers, body}: the status code, the headers as a map, the body as text.

import { invokeNative } from './bridge';
import { headerLookup, lanResponse, type LanResponse } from './lanResponse';

export interface ShellHttpRequest {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
  /** Passed to the shell so the request itself ends when the page stops waiting. */
  timeoutMs?: number | null;
  /** When it aborts, the answer rejects with its reason. */
  signal?: AbortSignal;
}

interface ShellHttpAnswer {
  status: number;
  headers: Record<string, string> | null;
  body: string | null;
}

function abortedBy(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => {
    if (signal.aborted) reject(signal.reason);
    else signal.addEventListener('abort', () => reject(signal.reason), { once: true });
  });
}

export async function shellHttpFetch(url: string, request: ShellHttpRequest = {}): Promise<LanResponse> {
  const call = invokeNative<ShellHttpAnswer>('plugin:http|fetch', {
    url,
    method: request.method || 'GET',
    headers: request.headers ?? {},
    body: request.body ?? null,
    timeoutMs: request.timeoutMs ?? null,
  });
  const answer = request.signal ? await Promise.race([call, abortedBy(request.signal)]) : await call;
  return lanResponse(answer.status, answer.body ?? '', headerLookup(answer.headers));
}
