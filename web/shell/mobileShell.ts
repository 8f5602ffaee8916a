// What the page expects from the mobile builds' shell: its runtime (which platform the
// page runs on) and its HTTP plug-in, which reaches plain-HTTP devices that the mobile
// web view's own fetch cannot. This desktop build has no mobile shell; a mobile build's
// entry module installs its runtime with `setMobileShell` before any request is made.

export interface MobileHttpRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  /** The request body as the caller gave it. */
  data?: string;
  connectTimeout: number;
  readTimeout: number;
}

export interface MobileHttpResponse {
  status: number;
  headers: Record<string, string>;
  /** Text, or the value the plug-in already parsed from a JSON answer. */
  data: unknown;
}

export interface MobileHttpPlugin {
  /** Rejects with the plug-in's failure, usually an object with a `message`. */
  request(request: MobileHttpRequest): Promise<MobileHttpResponse>;
}

export interface MobileGeolocationPosition {
  coords: { latitude: number; longitude: number; accuracy?: number | null };
  timestamp?: number;
}

export interface MobileGeolocationOptions {
  enableHighAccuracy: boolean;
  /** ms. */
  timeout: number;
}

export interface MobileGeolocationPlugin {
  getCurrentPosition(options: MobileGeolocationOptions): Promise<MobileGeolocationPosition>;
  /** Calls back with each position or an error; answers the watch's id. */
  watchPosition(
    options: MobileGeolocationOptions,
    callback: (position: MobileGeolocationPosition | null, error?: unknown) => void,
  ): Promise<string>;
  clearWatch(options: { id: string }): Promise<void>;
}

/** A position the background-location plug-in delivers while the page may be asleep. */
export interface BackgroundFix {
  lat: number;
  lon: number;
  acc?: number;
  /** ms. */
  ts?: number;
}

export interface BackgroundListenerHandle {
  remove(): Promise<void> | void;
}

/**
 * The phone apps' background-location plug-in: it keeps the anchor watch running with the
 * screen off, reports fixes to the cloud natively and can sound the anchor alarm itself.
 */
export interface BackgroundLocationPlugin {
  start(options: { minDistanceM: number; heartbeatMs: number }): Promise<{ authorization?: string }>;
  stop(): Promise<void>;
  addListener(event: 'location', listener: (fix: BackgroundFix) => void): Promise<BackgroundListenerHandle>;
  addListener(event: 'anchorAlarmHandover', listener: (e: { armedTs: number }) => void): Promise<BackgroundListenerHandle>;
  configureCloudReport(settings: Record<string, unknown>): Promise<{ configured?: boolean }>;
  configureAnchorAlarm(settings: Record<string, unknown>): Promise<unknown>;
  anchorAlarmStatus(): Promise<unknown>;
  anchorAlarmPermission(options: { prompt: boolean }): Promise<unknown>;
  anchorFeedLostWarned(): Promise<void>;
}

export type PushPermission = 'prompt' | 'granted' | 'denied';

/** A tapped notification: the action chosen ("tap" for the notification itself) and its data. */
export interface PushTap {
  actionId: string;
  data: Record<string, unknown>;
}

/** The mobile builds' push notification plug-in. */
export interface MobilePushPlugin {
  permission(): Promise<PushPermission>;
  requestPermission(): Promise<PushPermission>;
  /** Registers with the platform's push service; answers this installation's token. */
  token(): Promise<string>;
  /** Each listener answers the function that removes it. */
  onTokenRefresh(listener: (token: string) => void): () => void;
  onReceived(listener: (data: Record<string, unknown>) => void): () => void;
  onTapped(listener: (tap: PushTap) => void): () => void;
  /** Opens this app's page of the system settings (iOS). */
  openSettings?(): Promise<void>;
}

export interface MobileShell {
  /** True when the page runs inside the native app rather than the mobile shell's web preview. */
  isNativePlatform(): boolean;
  /** "android", "ios" or "web". */
  getPlatform(): string;
  /** The HTTP plug-in, when the app was built with it. */
  http?: MobileHttpPlugin | null;
  /** The push notification plug-in, when the app was built with it. */
  push?: MobilePushPlugin | null;
  /** The geolocation plug-in, when the app was built with it. */
  geolocation?: MobileGeolocationPlugin | null;
  /** The background-location plug-in (`BackgroundLocation`), when the app was built with it. */
  backgroundLocation?: BackgroundLocationPlugin | null;
}

let installed: MobileShell | null = null;

/** Installs (or, with null, removes) the mobile shell's runtime. */
export function setMobileShell(shell: MobileShell | null): void {
  installed = shell;
}

export function getMobileShell(): MobileShell | null {
  return installed;
}

/** The HTTP plug-in when the mobile shell is present, runs natively and offers it; else null. */
export function mobileHttp(): MobileHttpPlugin | null {
  const shell = installed;
  if (!shell || !shell.isNativePlatform()) return null;
  return shell.http ?? null;
}

/** The push plug-in in an iOS or Android build; null in the desktop and web builds. */
export function mobilePush(): { plugin: MobilePushPlugin; platform: 'ios' | 'android' } | null {
  const shell = installed;
  if (!shell || !shell.isNativePlatform() || !shell.push) return null;
  const platform = shell.getPlatform();
  return platform === 'ios' || platform === 'android' ? { plugin: shell.push, platform } : null;
}

const DEFAULT_HEADERS: Readonly<Record<string, string>> = {
  'Content-Type': 'application/json',
  Accept: '*/*',
};

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
}

/** One request through the plug-in, the caller's headers laid over JSON defaults. */
export function mobileRequest(
  plugin: MobileHttpPlugin,
  url: string,
  options: RequestOptions,
  limitMs: number,
): Promise<MobileHttpResponse> {
  return plugin.request({
    url,
    method: options.method || 'GET',
    headers: { ...DEFAULT_HEADERS, ...options.headers },
    data: options.body ?? undefined,
    connectTimeout: limitMs,
    readTimeout: limitMs,
  });
}

/** The plug-in parses JSON answers itself; callers still want the text. */
export function mobileDataText(data: unknown): string {
  if (typeof data === 'string') return data;
  return data === undefined ? '' : JSON.stringify(data);
}

export function mobileDataJson(data: unknown): unknown {
  return typeof data === 'string' ? JSON.parse(data) : data;
}
