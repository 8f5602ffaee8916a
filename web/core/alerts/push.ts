// Push notifications, in the iOS and Android builds only: this installation's id, its
// registration with the cloud after every sign-in, and what a received or tapped push
// does. The desktop and web builds have no push plug-in, so everything here does nothing
// there. What a tap does is worked out by pure functions (`pushTapEffects`) and carried
// out by `applyPushEffects`, so the routing is tested without a phone.

import { useEffect } from 'react';

import { isPlainObject } from '../base/guards';
import { webCryptoBytes, type ByteSource } from '../base/secureRandom';
import { readKey, writeKey, type StorageLike, getWebStorage } from '../base/webStorage';
import { WINDOW_EVENTS, raiseWindowEvent } from '../base/windowEvents';
import { DEFAULT_WORKER_URL } from '../base/constants';
import { cloudCall, currentIdToken, type CloudCallOptions } from '../cloud/cloudClient';
import { isDemoAccountEmail } from '../store/demoAccount';
import { getActiveVehicleId, getVehiclesMap, switchVehicle } from '../store/VehicleManager';
import { mobilePush, type MobilePushPlugin, type PushTap } from '../../shell/index';
import {
  alarmLinkFromPush,
  isSupportAccessData,
  openAlarmEpisode,
  openSocialRoute,
  pushTarget,
  type AddressWindow,
  type AlarmLink,
  type SocialRoute,
} from './links';

export const INSTALL_ID_KEY = 'qb-app:install-id';
const STORED_INSTALL_ID = /^[A-Za-z0-9_-]{16,64}$/;

function base64Url(bytes: Uint8Array): string {
  let bin = '';
  for (const b of bytes) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** This installation's id: the stored one when it is well formed, else 16 new random bytes. */
export function getInstallId(storage: StorageLike = getWebStorage(), bytes: ByteSource = webCryptoBytes): string {
  const stored = readKey(INSTALL_ID_KEY, storage);
  if (stored && STORED_INSTALL_ID.test(stored)) return stored;
  const made = base64Url(bytes(16));
  writeKey(INSTALL_ID_KEY, made, storage);
  return made;
}

export const PUSH_DEVICE_PATH = '/api/push/device';
const UNREGISTER_TIMEOUT_MS = 5_000;

export interface PushAccount {
  uid: string;
  email: string | null;
}

export interface PushCallDeps extends CloudCallOptions {
  /** The build's push plug-in and platform; default: the mobile shell's. */
  push?: ReturnType<typeof mobilePush>;
  storage?: StorageLike;
}

async function pushDeviceCall(method: 'PUT' | 'DELETE', body: Record<string, unknown>, deps: PushCallDeps, timeoutMs?: number) {
  const token = await currentIdToken(deps.getIdToken);
  if (!token) return;
  try {
    await cloudCall(PUSH_DEVICE_PATH, {
      token,
      method,
      body,
      base: deps.workerBase ?? DEFAULT_WORKER_URL,
      fetchFn: deps.fetchFn,
      timeoutMs: timeoutMs ?? deps.timeoutMs,
    });
  } catch {
    // Registration is best effort: the next sign-in or token refresh tries again.
  }
}

/** Registers this installation's push token for the signed-in account (not the demo account). */
export async function registerPushDevice(pushToken: string, account: PushAccount | null, deps: PushCallDeps = {}): Promise<void> {
  const push = deps.push === undefined ? mobilePush() : deps.push;
  if (!push || !account || !pushToken || isDemoAccountEmail(account.email)) return;
  await pushDeviceCall('PUT', { installId: getInstallId(deps.storage), token: pushToken, app: 'app', platform: push.platform }, deps);
}

export async function unregisterPushDevice(deps: PushCallDeps = {}): Promise<void> {
  const push = deps.push === undefined ? mobilePush() : deps.push;
  if (!push) return;
  await pushDeviceCall('DELETE', { installId: getInstallId(deps.storage) }, deps, UNREGISTER_TIMEOUT_MS);
}

/** Unregisters this installation, then signs out. */
export async function signOutAndUnregisterPush(signOut: () => Promise<void>, deps: PushCallDeps = {}): Promise<void> {
  await unregisterPushDevice(deps);
  await signOut();
}

// ---- What a push does --------------------------------------------------------------------

export type PushEffect =
  | { type: 'openAlarm'; link: AlarmLink }
  | { type: 'refreshSupport' }
  | { type: 'openSocial'; route: SocialRoute }
  | { type: 'switchVessel'; vid: string }
  | { type: 'showAlerts'; marinaAlarm: string };

export interface PushContext {
  activeVid: string;
  localVids: readonly string[];
}

/** A push that arrived while the page was open: a running alarm opens its dialog. */
export function receivedPushEffects(data: unknown): PushEffect[] {
  const link = alarmLinkFromPush(data);
  if (link && isPlainObject(data) && data.alarmState === 'active') return [{ type: 'openAlarm', link }];
  if (isSupportAccessData(data)) return [{ type: 'refreshSupport' }];
  return [];
}

export const PUSH_ACK_ACTION = 'QB_ACK';

export function pushTapEffects(tap: PushTap, ctx: PushContext): PushEffect[] {
  const target = pushTarget(tap.data);
  if (!target) return [];
  const switchTo = (vid: string): PushEffect[] =>
    vid !== ctx.activeVid && ctx.localVids.includes(vid) ? [{ type: 'switchVessel', vid }] : [];
  switch (target.kind) {
    case 'alarm':
      return [{ type: 'openAlarm', link: tap.actionId === PUSH_ACK_ACTION ? { ...target.link, ackFromPush: true } : target.link }];
    case 'support':
      return [{ type: 'refreshSupport' }];
    case 'social':
      return [{ type: 'openSocial', route: target.route }];
    case 'alerts':
      return [...switchTo(target.vid), { type: 'showAlerts', marinaAlarm: `${target.marinaId}/${target.alarmId}` }];
    case 'stays':
      return [...switchTo(target.vid), { type: 'openSocial', route: { at: 'stays' } }];
    case 'homeport':
      return [{ type: 'openSocial', route: { at: 'port' } }];
    case 'services':
      return [{ type: 'openSocial', route: { at: 'requests', marinaId: target.marinaId, requestId: target.requestId } }];
  }
}

export function applyPushEffects(effects: readonly PushEffect[], win: AddressWindow = globalThis.window as AddressWindow): void {
  for (const effect of effects) {
    switch (effect.type) {
      case 'openAlarm':
        openAlarmEpisode(effect.link);
        break;
      case 'refreshSupport':
        raiseWindowEvent(WINDOW_EVENTS.supportRequestsRefresh);
        break;
      case 'openSocial':
        openSocialRoute(effect.route, win);
        break;
      case 'switchVessel':
        switchVehicle(effect.vid);
        break;
      case 'showAlerts': {
        const url = new URL(win.location.href);
        url.searchParams.set('view', 'alerts');
        url.searchParams.set('marinaAlarm', effect.marinaAlarm);
        win.history.replaceState(null, '', url.toString());
        raiseWindowEvent(WINDOW_EVENTS.navigateView, 'alerts');
        break;
      }
    }
  }
}

const pushContext = (): PushContext => ({ activeVid: getActiveVehicleId(), localVids: Object.keys(getVehiclesMap()) });

export const PUSH_DENIED_TEXT = 'User denied push notification permissions';
export const PUSH_SETUP_FAILED_TEXT = 'Push notification setup failed:';

/**
 * Starts push handling for the signed-in account: listeners first, then the permission
 * (asked when not decided yet) and the token, registered with the cloud. Answers the
 * function that removes the listeners.
 */
export function startPushNotifications(
  plugin: MobilePushPlugin,
  account: PushAccount | null,
  register: (token: string) => Promise<void>,
  win: AddressWindow = globalThis.window as AddressWindow,
): () => void {
  let stopped = false;
  const removers = [
    plugin.onTokenRefresh((token) => void register(token)),
    plugin.onReceived((data) => applyPushEffects(receivedPushEffects(data), win)),
    plugin.onTapped((tap) => applyPushEffects(pushTapEffects(tap, pushContext()), win)),
  ];
  void (async () => {
    try {
      let permission = await plugin.permission();
      if (permission === 'prompt') permission = await plugin.requestPermission();
      if (permission !== 'granted') {
        console.warn(PUSH_DENIED_TEXT);
        return;
      }
      const token = await plugin.token();
      if (!stopped && account) await register(token);
    } catch (e) {
      console.warn(PUSH_SETUP_FAILED_TEXT, e);
    }
  })();
  return () => {
    stopped = true;
    for (const remove of removers) remove();
  };
}

export type PushRegistrar = (token: string, account: PushAccount | null) => Promise<void>;

/**
 * The root frame's push hook: runs in the iOS and Android builds only, again for each user;
 * `register` sends a token to the cloud (the composition root hands `registerPushDevice`).
 */
export function usePushNotifications(account: PushAccount | null, register: PushRegistrar): void {
  const uid = account?.uid ?? null;
  const email = account?.email ?? null;
  useEffect(() => {
    const push = mobilePush();
    if (!push) return;
    const who = uid ? { uid, email } : null;
    return startPushNotifications(push.plugin, who, (token) => register(token, who));
  }, [uid, email, register]);
}

/** Why alerts do not appear on this phone while notifications are turned off for the app. */
export function pushDeniedText(platform: 'ios' | 'android'): string {
  const first = "Notifications are turned off for Quaybright on this device, so alerts won't appear here. Any other device you're signed in on is unaffected.";
  const then =
    platform === 'ios'
      ? "On iPhone and iPad this is permanent — the app can't ask again. Open Settings → Quaybright → Notifications, switch on Allow Notifications, then come back."
      : "Turn notifications back on for Quaybright in your device's settings.";
  return `${first} ${then}`;
}

export const PUSH_DENIED_DISMISSED_KEY = 'lt_push_denied_dismissed';
