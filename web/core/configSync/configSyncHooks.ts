// React's doors to configuration sync: `useVehicleConfigSync`, which the root frame mounts
// once (it runs the orchestrator for the signed-in user and renders the sync banner), and
// `useCloudVehicles`, the live user document, vessel list and active vessel document with
// the write operations screens call.

import { createElement, useCallback, useEffect, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import type { Clock } from '../base/clock';
import { cloudWrite, type CloudCallOptions } from '../cloud/cloudClient';
import type { ConfigCallContext, VesselDoc } from './configSyncBase';
import { startVehicleConfigSync, SyncBanner } from './configSyncEngine';
import { configSyncSeams } from './configSyncSeams';
import { watchUserDoc, watchVesselDoc, watchVesselList, type SourceError } from './configSyncSource';
import {
  createVehicleConfig,
  updateVehicleConfig,
  type ConfigPatch,
  type ConfigUpdate,
} from './configSyncTxn';
import type { CloudVessel } from './configSyncVessels';
import { getActiveVehicleId } from '../store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';

export interface VehicleConfigSyncProps {
  /** The signed-in uid; empty or absent when signed out (nothing runs then). */
  uid: string | null | undefined;
  email?: string | null;
  cloud?: CloudCallOptions;
  clock?: Clock;
  appVersion?: string;
}

/** The page-wide CSS variable holding the sync banner's height (0 while none is shown). */
export const TOP_BANNER_HEIGHT_VAR = '--qb-top-banner-h';

/**
 * Keeps `TOP_BANNER_HEIGHT_VAR` on the document equal to the banner's height, so what
 * covers the whole window (the full-screen watches) starts below it instead of under it.
 */
function usePublishedHeight(el: HTMLElement | null): void {
  useLayoutEffect(() => {
    const root = globalThis.document?.documentElement;
    if (!root) return;
    const publish = () => root.style.setProperty(TOP_BANNER_HEIGHT_VAR, `${el ? el.offsetHeight : 0}px`);
    publish();
    if (!el || typeof ResizeObserver !== 'function') return () => root.style.setProperty(TOP_BANNER_HEIGHT_VAR, '0px');
    const obs = new ResizeObserver(publish);
    obs.observe(el);
    return () => {
      obs.disconnect();
      root.style.setProperty(TOP_BANNER_HEIGHT_VAR, '0px');
    };
  }, [el]);
}

/** The fixed banner across the top of the page: "⚠️ " and the message, with "Dismiss". */
export function SyncBannerView({ message, onDismiss }: { message: string | null; onDismiss: () => void }): ReactNode {
  const [el, setEl] = useState<HTMLElement | null>(null);
  usePublishedHeight(message ? el : null);
  if (!message) return null;
  return createElement(
    'div',
    {
      ref: setEl,
      className: 'fixed-top-banner sync-banner',
      role: 'alert',
      style: {
        background: '#7f1d1d',
        color: '#fff',
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'space-between',
        gap: 12,
        padding: '10px 16px',
        fontSize: '0.85rem',
      },
    },
    createElement('span', null, '⚠️ ' + message),
    createElement('button', { type: 'button', className: 'btn-secondary', onClick: onDismiss }, 'Dismiss'),
  );
}

/** Runs configuration sync for the signed-in user; answers the banner to render. */
export function useVehicleConfigSync(props: VehicleConfigSyncProps): ReactNode {
  const { uid, email, cloud, clock, appVersion } = props;
  const banner = useMemo(() => new SyncBanner(), []);
  const [message, setMessage] = useState<string | null>(banner.message());

  useEffect(() => banner.subscribe(setMessage), [banner]);
  useEffect(() => {
    if (!uid) {
      banner.clear();
      return;
    }
    const sync = startVehicleConfigSync({ uid, email, cloud, clock, appVersion, banner });
    return () => sync.stop();
  }, [uid, email, cloud, clock, appVersion, banner]);

  return createElement(SyncBannerView, { message, onDismiss: () => banner.dismiss() });
}

/** The same as a component, for a root frame that prefers one. */
export function VehicleConfigSync(props: VehicleConfigSyncProps): ReactNode {
  return useVehicleConfigSync(props);
}

export interface Watched<T> {
  status: 'loading' | 'loaded' | 'error';
  value: T;
  error: SourceError | null;
}

export interface CloudVehicles {
  user: Watched<Record<string, unknown> | null>;
  vehicles: Watched<CloudVessel[]> & { partial: boolean; live: boolean };
  activeVehicle: Watched<VesselDoc | null> & { vid: string };
  updateUserConfig(fields: Record<string, unknown>): Promise<unknown>;
  updateVehicleConfig(vid: string, patch: ConfigPatch): Promise<ConfigUpdate | null>;
  createVehicleConfig(vid: string, config: Record<string, string>): Promise<unknown>;
  /** Null until vessel deletion is offered. */
  deleteVessel: ((vid: string) => Promise<unknown>) | null;
}

const loading = <T>(value: T): Watched<T> => ({ status: 'loading', value, error: null });

/** The signed-in user's cloud documents, live, and the calls that change them. */
export function useCloudVehicles(props: { uid: string | null | undefined; cloud?: CloudCallOptions; appVersion?: string }): CloudVehicles {
  const { uid, cloud, appVersion } = props;
  const [user, setUser] = useState<Watched<Record<string, unknown> | null>>(() => loading(null));
  const [vehicles, setVehicles] = useState<CloudVehicles['vehicles']>(() => ({ ...loading([]), partial: false, live: false }));
  const [activeVid, setActiveVid] = useState(getActiveVehicleId);
  const [activeVehicle, setActiveVehicle] = useState<CloudVehicles['activeVehicle']>(() => ({ ...loading(null), vid: '' }));

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setActiveVid(getActiveVehicleId())), []);

  useEffect(() => {
    setUser(loading(null));
    setVehicles({ ...loading([]), partial: false, live: false });
    if (!uid) return;
    const stopUser = watchUserDoc(
      uid,
      (data) => setUser({ status: 'loaded', value: data, error: null }),
      (error) => setUser((u) => ({ ...u, status: 'error', error })),
    );
    const stopList = watchVesselList(
      uid,
      (snap) => setVehicles({ status: 'loaded', value: snap.vessels, error: null, partial: snap.partial, live: snap.live }),
      (error) => setVehicles((v) => ({ ...v, status: 'error', error })),
    );
    return () => {
      stopUser();
      stopList();
    };
  }, [uid]);

  useEffect(() => {
    setActiveVehicle({ ...loading(null), vid: activeVid });
    if (!uid || !activeVid) return;
    return watchVesselDoc(
      activeVid,
      (data) => setActiveVehicle({ status: 'loaded', value: data, error: null, vid: activeVid }),
      (error) => setActiveVehicle((a) => ({ ...a, status: 'error', error })),
    );
  }, [uid, activeVid]);

  const ctx: ConfigCallContext = useMemo(() => ({ uid, cloud, appVersion }), [uid, cloud, appVersion]);
  const updateUserConfig = useCallback(
    async (fields: Record<string, unknown>) => {
      const body = configSyncSeams.userConfig.validate(fields);
      return body === null ? undefined : cloudWrite('/api/me', body, 'PATCH', cloud);
    },
    [cloud],
  );
  const update = useCallback((vid: string, patch: ConfigPatch) => updateVehicleConfig(vid, patch, ctx), [ctx]);
  const create = useCallback((vid: string, config: Record<string, string>) => createVehicleConfig(vid, config, ctx), [ctx]);
  const deletion = configSyncSeams.deletion;

  return {
    user,
    vehicles,
    activeVehicle,
    updateUserConfig,
    updateVehicleConfig: update,
    createVehicleConfig: create,
    deleteVessel: deletion ? (vid) => deletion.deleteVessel(vid) : null,
  };
}
