// System notifications for alerts, through whichever shell hosts the page: the browser's
// Notification interface, the desktop shell's notification plug-in, or the mobile shell's
// local notifications. Each path catches its own failure and logs it; a failure never
// keeps the alert from its sound or its log line.

import { invokeNative, isDesktopShell } from '../../shell/index';
import { isAndroidApp, isMobileApp } from '../cloud/cloudEnvironment';
import type { NotificationRequest } from './alertPlan';

// ---- The mobile shell's local notifications (installed by a mobile build) ----------------

export interface LocalNotificationPermission {
  /** "granted", "denied" or "prompt". */
  display: string;
}

export interface LocalNotificationChannel {
  id: string;
  name: string;
  importance: number;
  vibration: boolean;
}

export interface LocalNotification {
  title: string;
  body: string;
  id: number;
  schedule: { at: Date };
  channelId?: string;
}

export interface LocalNotificationsPlugin {
  checkPermissions(): Promise<LocalNotificationPermission>;
  requestPermissions(): Promise<LocalNotificationPermission>;
  /** Android only. */
  createChannel(channel: LocalNotificationChannel): Promise<void>;
  schedule(request: { notifications: LocalNotification[] }): Promise<unknown>;
}

let localNotifications: LocalNotificationsPlugin | null = null;

/** A mobile build installs its local-notification plug-in here (null removes it). */
export function setLocalNotifications(plugin: LocalNotificationsPlugin | null): void {
  localNotifications = plugin;
  quietChannelMade = false;
}

/** The channel quieted alerts use on Android: low importance, no vibration. */
export const QUIET_CHANNEL: Readonly<LocalNotificationChannel> = Object.freeze({
  id: 'qb_quiet',
  name: 'Quiet Mode',
  importance: 2,
  vibration: false,
});

let quietChannelMade = false;

// ---- The desktop shell's notification plug-in --------------------------------------------

export const DESKTOP_NOTIFICATION_COMMANDS = Object.freeze({
  isPermissionGranted: 'plugin:notification|is_permission_granted',
  requestPermission: 'plugin:notification|request_permission',
  notify: 'plugin:notification|notify',
});

// ---- The browser's Notification interface -------------------------------------------------

export interface BrowserNotificationApi {
  readonly permission: string;
  requestPermission(): Promise<string>;
  new (title: string, options: { body: string; silent: boolean }): unknown;
}

export interface NotifyEnvironment {
  /** The Notification interface, when the platform has one. */
  browser: BrowserNotificationApi | null;
  desktop: boolean;
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  /** The mobile shell hosts the page (running natively). */
  mobileShell: boolean;
  /** Its local-notification plug-in, when the build has one. */
  mobile: LocalNotificationsPlugin | null;
  android: boolean;
  now(): number;
  random(): number;
  /** Where a path's failure is written. */
  warn(what: string, failure: unknown): void;
}

export function platformNotifyEnvironment(): NotifyEnvironment {
  const N = (globalThis as { Notification?: BrowserNotificationApi }).Notification;
  const mobileApp = isMobileApp();
  return {
    browser: typeof N === 'function' ? N : null,
    desktop: isDesktopShell(),
    invoke: (command, args) => invokeNative(command, args),
    mobileShell: mobileApp,
    mobile: mobileApp ? localNotifications : null,
    android: isAndroidApp(),
    now: () => Date.now(),
    random: () => Math.random(),
    warn: (what, failure) => console.warn(what, failure),
  };
}

async function browserPath(env: NotifyEnvironment, api: BrowserNotificationApi, n: NotificationRequest) {
  let granted = api.permission === 'granted';
  if (!granted && api.permission !== 'denied') granted = (await api.requestPermission()) === 'granted';
  if (granted) new api(n.title, { body: n.body, silent: n.silent });
}

async function desktopPath(env: NotifyEnvironment, n: NotificationRequest) {
  let granted = (await env.invoke(DESKTOP_NOTIFICATION_COMMANDS.isPermissionGranted)) === true;
  if (!granted) granted = (await env.invoke(DESKTOP_NOTIFICATION_COMMANDS.requestPermission)) === 'granted';
  // `silent` asks the desktop for no sound while quiet mode holds the alert back.
  if (granted) await env.invoke(DESKTOP_NOTIFICATION_COMMANDS.notify, { title: n.title, body: n.body, silent: n.silent });
}

async function mobilePath(env: NotifyEnvironment, plugin: LocalNotificationsPlugin, n: NotificationRequest) {
  let permission = await plugin.checkPermissions();
  if (permission.display !== 'granted') permission = await plugin.requestPermissions();
  if (permission.display !== 'granted') return;
  if (env.android && n.silent && !quietChannelMade) {
    try {
      await plugin.createChannel({ ...QUIET_CHANNEL });
      quietChannelMade = true;
    } catch (failure) {
      env.warn('Could not create the quiet notification channel:', failure);
    }
  }
  const note: LocalNotification = {
    title: n.title,
    body: n.body,
    id: Math.floor(env.random() * 100000),
    schedule: { at: new Date(env.now() + 1000) },
  };
  if (env.android && n.silent && quietChannelMade) note.channelId = QUIET_CHANNEL.id;
  await plugin.schedule({ notifications: [note] });
}

/** Sends the notification on every path this page has; never throws. */
export async function deliverNotification(n: NotificationRequest, env: NotifyEnvironment = platformNotifyEnvironment()) {
  const runs: Promise<void>[] = [];
  const guard = (what: string, run: () => Promise<void>) =>
    runs.push(
      Promise.resolve()
        .then(run)
        .catch((failure: unknown) => env.warn(what, failure)),
    );
  if (env.browser && !env.desktop && !env.mobileShell) {
    const api = env.browser;
    guard('Browser notification failed:', () => browserPath(env, api, n));
  }
  if (env.desktop) guard('Desktop notification failed:', () => desktopPath(env, n));
  if (env.mobileShell && env.mobile) {
    const plugin = env.mobile;
    guard('Local notification failed:', () => mobilePath(env, plugin, n));
  }
  await Promise.all(runs);
}

/** Forgets that the quiet channel was made (tests; a new page load does the same). */
export function resetNotificationMemory(): void {
  quietChannelMade = false;
}
