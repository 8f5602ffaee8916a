// The position pipeline's section of the navigation environment (navigationEnvironment.ts): the clock, the
// page's plain fetch (reports to the cloud), the LAN-capable fetch (the hub's watch lease;
// routers are read by their drivers), the native commands and events, and the identity
// token. Tests replace parts of it
// (a manual clock, a fetch that records its calls, a fake shell) instead of reaching into
// the modules that use them.

import {
  invokeNative,
  isDesktopShell,
  isNativeBuild,
  listenNative,
  nativeFetch,
  type NativeFetchOptions,
  type ShellEvent,
} from '../../shell';
import { systemClock, type Clock } from '../../core/base/clock';
import { currentIdToken, resolveWorkerBase } from '../../core/cloud/cloudClient';

export interface AnswerLike {
  status: number;
  text(): Promise<string>;
}

export interface PositionEnvironment {
  clock: Clock;
  /** The page's own fetch (reports and tokens from the cloud). */
  fetch(url: string, init?: RequestInit): Promise<AnswerLike>;
  /** The transport for requests to devices on the vessel network. */
  lanFetch(url: string, options: NativeFetchOptions): Promise<AnswerLike>;
  inDesktopShell(): boolean;
  /** This build can reach the LAN (the native build). */
  canDialLan(): boolean;
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void>;
  /** The signed-in user's identity token, or null. */
  idToken(): Promise<string | null>;
  /** The cloud API base, without a trailing slash. */
  workerBase(): string;
}

export function platformPositionEnvironment(): PositionEnvironment {
  return {
    clock: systemClock,
    fetch: (url, init) => globalThis.fetch(url, init),
    lanFetch: (url, options) => nativeFetch(url, options),
    inDesktopShell: () => isDesktopShell(),
    canDialLan: () => isNativeBuild(),
    invoke: (command, args) => invokeNative(command, args ?? {}),
    listen: (event, handler) => listenNative(event, handler),
    idToken: () => currentIdToken(undefined),
    workerBase: () => resolveWorkerBase(),
  };
}
