// The update gate: required while the running version is older than the manifest's minimum.
// It changes only through manifests; a failed fetch leaves it as it was.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../base/windowEvents';
import { fetchReleaseManifest, isOlderVersion, parseReleaseManifest, type ReleaseManifest } from './releaseManifest';
import { getAppVersion } from './versionFacts';

export interface UpdateGateState {
  required: boolean;
  note: string | null;
  minSupportedVersion: string | null;
}

export const NOT_REQUIRED: UpdateGateState = Object.freeze({ required: false, note: null, minSupportedVersion: null });

export function updateGateState(manifest: ReleaseManifest | null, appVersion: string): UpdateGateState {
  const min = manifest?.minSupportedVersion ?? null;
  if (!manifest || !min || !isOlderVersion(appVersion, min)) return NOT_REQUIRED;
  return { required: true, note: manifest.criticalNote, minSupportedVersion: min };
}

export interface UpdateGateDeps {
  fetchManifest?: () => Promise<ReleaseManifest | null>;
  appVersion?: string;
}

/** The root frame's gate: one fetch at mount, then every manifest anyone fetches. */
export function useUpdateGate(deps: UpdateGateDeps = {}): UpdateGateState {
  const [state, setState] = useState<UpdateGateState>(NOT_REQUIRED);
  const appVersion = deps.appVersion ?? getAppVersion();
  const fetchManifest = deps.fetchManifest ?? (() => fetchReleaseManifest());
  useEffect(() => {
    let live = true;
    const off = onWindowEvent(WINDOW_EVENTS.updateManifest, (detail) => {
      const manifest = parseReleaseManifest(detail);
      if (manifest) setState(updateGateState(manifest, appVersion));
    });
    void fetchManifest().then((manifest) => {
      if (live && manifest) setState(updateGateState(manifest, appVersion));
    });
    return () => {
      live = false;
      off();
    };
    // Once per mount, as the gate's one fetch.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return state;
}
