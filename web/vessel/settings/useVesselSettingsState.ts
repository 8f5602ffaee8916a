// The settings screen's copy of the vessel settings: read on mount, written whole with
// `writeVesselSettings` on every change and announced, while a guard makes the screen
// ignore its own announcement. Another writer's announcement re-reads everything and
// follows a changed active vessel.

import { useCallback, useEffect, useRef, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { readVesselSettings, writeVesselSettings, type VesselSettings } from '../../core/store/vesselSettings';

export interface VesselSettingsState {
  settings: VesselSettings;
  activeVid: string;
  /** Changes of storage made elsewhere; the screen reloads its lists on it. */
  revision: number;
  update(change: Partial<VesselSettings> | ((s: VesselSettings) => VesselSettings)): void;
}

export function useVesselSettingsState(): VesselSettingsState {
  const [settings, setSettings] = useState(readVesselSettings);
  const [activeVid, setActiveVid] = useState(getActiveVehicleId);
  const [revision, setRevision] = useState(0);
  const ownEvent = useRef(false);

  useEffect(
    () =>
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => {
        if (ownEvent.current) return;
        setSettings(readVesselSettings());
        setActiveVid(getActiveVehicleId());
        setRevision((r) => r + 1);
      }),
    [],
  );

  const current = useRef(settings);
  current.current = settings;

  const update = useCallback((change: Partial<VesselSettings> | ((s: VesselSettings) => VesselSettings)) => {
    const before = current.current;
    const next = typeof change === 'function' ? change(before) : { ...before, ...change };
    current.current = next;
    setSettings(next);
    writeVesselSettings(next);
    ownEvent.current = true;
    try {
      raiseWindowEvent(WINDOW_EVENTS.settingsUpdated);
    } finally {
      ownEvent.current = false;
    }
  }, []);

  return { settings, activeVid, revision, update };
}
