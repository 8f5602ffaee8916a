// The page's one door to the desktop shell. This is the only module that reads the
// shell's objects on the window (see shellGlobals.ts); everything else asks here.

import {
  BROWSER_LAN_UNAVAILABLE,
  isNativeBuild,
} from './buildTarget';
import { shellEnvironment } from './environment';
import { basicResponse, type BasicResponse } from './lanResponse';
import { mobileDataJson, mobileDataText, mobileHttp, mobileRequest, type RequestOptions } from './mobileShell';
import type { ShellEvent, ShellIpc } from './shellGlobals';

export type { ShellEvent } from './shellGlobals';

export const SHELL_INTERFACE_UNAVAILABLE = 'The desktop shell’s interface is not available.';

/** Gateway calls answer quickly or not at all; a stalled one must not hang a valve screen. */
const GATEWAY_LIMIT_MS = 5000;

function shellIpc(): ShellIpc | null {
  if (typeof window === 'undefined') return null;
  return window.__QB_IPC__ ?? null;
}

/** True inside the desktop shell: its IPC object or its marker flag is on the window. */
export function isDesktopShell(): boolean {
  if (typeof window === 'undefined') return false;
  return window.__QB_IPC__ != null || window.__QB_SHELL__ === true;
}

/** The processor architecture the desktop shell reported at start-up (trimmed), else null. */
export function desktopArch(): string | null {
  if (!isDesktopShell()) return null;
  const arch = shellIpc()?.os?.arch;
  return typeof arch === 'string' && arch.trim() !== '' ? arch.trim() : null;
}

/** True only when the shell's IPC object itself is there; the marker flag alone does not count. */
export function hasShellIpc(): boolean {
  return shellIpc() !== null;
}

/**
 * Invokes a native command (or a shell plug-in command, "plugin:<plugin>|<command>") with
 * one argument object. A failure rejects with the shell's rejection value unchanged — for
 * native commands that is the command's sentence, a string, which screens show as it is.
 * Outside the shell it rejects at once with an Error.
 */
export async function invokeNative<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = isDesktopShell() ? shellIpc() : null;
  if (!ipc) throw new Error(SHELL_INTERFACE_UNAVAILABLE);
  return (await ipc.invoke(command, args)) as T;
}

/**
 * Subscribes `handler` to a native event; the handler receives {event, id, payload} in the
 * order the native side emitted the events. Answers the function that ends the
 * subscription; it may be called any number of times. Outside the shell nothing is
 * subscribed and the answer does nothing.
 */
export async function listenNative<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<() => void> {
  const ipc = isDesktopShell() ? shellIpc() : null;
  if (!ipc) return () => {};
  // Handed straight to the shell, with no queue or await in between, so the order the
  // shell delivers in is the order the handler sees. A throwing handler is logged rather
  // than allowed to break the shell's delivery to the other listeners.
  const id = await ipc.listen<T>(event, (e) => {
    try {
      handler(e);
    } catch (err) {
      console.error(`Listener for native event ${event} failed`, err);
    }
  });
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    // The subscription is over on our side either way; a shell that is closing may refuse.
    Promise.resolve()
      .then(() => ipc.unlisten(event, id))
      .catch(() => {});
  };
}

function pluginFailureText(failure: unknown): string {
  const message = (failure as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  return JSON.stringify(failure) ?? String(failure);
}

/** The web view's own fetch, abandoned after `limitMs`. */
async function fetchWithLimit(url: string, options: RequestOptions, limitMs: number): Promise<Response> {
  const env = shellEnvironment();
  if (env.timeoutSignal) return env.fetch(url, { ...options, signal: env.timeoutSignal(limitMs) });
  const controller = new AbortController();
  // Named TimeoutError, as the platform's own time-out signal names it.
  const timer = env.setTimer(() => controller.abort(new DOMException('The request took too long.', 'TimeoutError')), limitMs);
  try {
    return await env.fetch(url, { ...options, signal: controller.signal });
  } finally {
    env.clearTimer(timer);
  }
}

/**
 * The transport for LinkTap gateway calls. Inside the desktop shell a plain-HTTP POST goes
 * over the native raw gateway socket, because the shell's content security policy allows
 * the web view no plain HTTP; that path always reports status 200 once the gateway answered.
 */
export async function unifiedFetch(url: string, options: RequestOptions = {}): Promise<BasicResponse> {
  const secure = url.startsWith('https://');
  if (!secure && !isNativeBuild()) throw new Error(BROWSER_LAN_UNAVAILABLE);

  if (isDesktopShell() && options.method === 'POST' && !secure) {
    // Host part of the URL; a ":port" stays on it, as written.
    const ip = url.replace('http://', '').split('/')[0];
    const answer = await invokeNative<string>('raw_linktap_post', { ip, payload: options.body || '' });
    return basicResponse(200, String(answer ?? ''), true);
  }

  const plugin = mobileHttp();
  if (plugin) {
    let res;
    try {
      res = await mobileRequest(plugin, url, options, GATEWAY_LIMIT_MS);
    } catch (failure) {
      throw new Error(`Native HTTP Error (${url}): ${pluginFailureText(failure)}`, { cause: failure });
    }
    const data = res.data;
    return {
      ...basicResponse(res.status, mobileDataText(data)),
      json: async <T>() => mobileDataJson(data) as T,
    };
  }

  return fetchWithLimit(url, options, GATEWAY_LIMIT_MS);
}

/** LinkTap gateways sometimes wrap their JSON answer in an HTML page; cut the JSON out. */
export function extractJsonFromMaybeHtml(text: string): string {
  if (!text.includes('<html') && !text.includes('<body')) return text;
  const first = text.indexOf('{');
  const last = text.lastIndexOf('}');
  return first >= 0 && last > first ? text.slice(first, last + 1) : text;
}

/** Gateways report the watering flag as a boolean, a number or text, depending on firmware. */
export function coerceWateringBool(value: unknown): boolean {
  return value === true || value === 'true' || value === 1 || value === '1';
}
