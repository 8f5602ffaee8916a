// Settings → Devices: every device of the active vessel, grouped by kind, each row renamed
// in place and expanded (one at a time) into its settings — enabled, the health check, the
// sections of its kind and removal. The hub, router and position pieces are passed in by the
// Settings screen, as are the removal dialog and the router conversion.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import type { DeviceRecord } from '../../../core/store/VehicleManager';
import { deviceActionHandlers, type DeviceActionHandlers } from '../deviceActions';
import { NO_DEVICES_TEXT, deviceRowDetail, emptyGroupText, groupDevices, renamedTo } from '../deviceConfigModel';
import { deviceLocalHost } from '../../shared/deviceHelpers';
import { valveKeyOf } from '../../valves/valveConstants';
import { DeviceHealthCheck } from '../../health/ui/DeviceHealthCheck';
import type { DevicePanels } from './devicePanels';
import { GpsSourcePanel } from './GpsSourcePanel';
import { LinkTapReadingSource, NormalRunSettings, UsageHistoryReset } from './LinkTapSettings';
import { ShellySettings } from './ShellySettings';
import { SAVED_FLASH_MS, useDeviceDraft } from './useDeviceDraft';
import { devicesEnvironment } from '../../devicesEnvironment';

export const DEVICE_LIST_TEXTS = Object.freeze({
  disabled: 'Disabled',
  settings: 'Device Settings',
  rename: 'Rename',
  enabled: 'Device Enabled',
  enabledHint: "When off, this device isn't polled and is skipped on startup auto-connect.",
  saved: '✓ Saved',
  remove: '🗑️ Remove device',
});

const T = DEVICE_LIST_TEXTS;

type SetDevices = (update: (devices: DeviceRecord[]) => DeviceRecord[]) => void;

export interface DeviceConfigListProps {
  /** The hub, router and GPS pieces of the rows. */
  panels: DevicePanels;
  /** The row shown expanded at first (a device link), when the vessel has it. */
  initialOpen?: string | null;
  /** The vessel's devices; read from the store (and followed) when not given. */
  devices?: DeviceRecord[];
  /** Writes a changed list; the store by default. */
  setDevices?: SetDevices;
  /** The firmware, calibration and Normal Run actions (the page's own by default). */
  handlers?: DeviceActionHandlers;
  /** Opens the Settings screen's removal dialog for a device. */
  onRemoveDevice?(device: DeviceRecord): void;
  /** Turns a standalone Cradlepoint GPS source into a managed router. */
  onConvertToRouter?(device: DeviceRecord): void;
}

// The vendors whose routers the vessel's hub signs in to and manages.
const HUB_VENDORS = ['cradlepoint', 'peplink', 'starlink'];
const isHubManagedRouter = (d: DeviceRecord): boolean =>
  d.netManagedBy === 'hub' || (typeof d.netVendor === 'string' && HUB_VENDORS.includes(d.netVendor.toLowerCase()));

const isHubRecord = (d: DeviceRecord): boolean => d.hubRole === true || (typeof d.id === 'string' && d.id.startsWith('hub_'));

function useStoredDevices(given: DeviceRecord[] | undefined): DeviceRecord[] {
  const [stored, setStored] = useState<DeviceRecord[]>(() => (given ? [] : devicesEnvironment().settings.devices()));
  useEffect(() => {
    if (given) return;
    return onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setStored(devicesEnvironment().settings.devices()));
  }, [given]);
  return given ?? stored;
}

export function DeviceConfigList({
  panels,
  initialOpen,
  devices: given,
  setDevices: givenSet,
  handlers: givenHandlers,
  onRemoveDevice,
  onConvertToRouter,
}: DeviceConfigListProps) {
  const devices = useStoredDevices(given);
  const handlersRef = useRef<DeviceActionHandlers | null>(null);
  const handlers = givenHandlers ?? (handlersRef.current ??= deviceActionHandlers());
  const [open, setOpen] = useState<string | null>(() => (devices.some((d) => d.id === initialOpen) ? (initialOpen ?? null) : null));
  // The row a link opened counts as opened by hand.
  const firstOpen = useRef(open);
  useEffect(() => {
    const d = devices.find((x) => x.id === firstOpen.current);
    if (d) handlers.opened(d);
    // Only the row shown open at first.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const toggle = (d: DeviceRecord) => {
    if (open !== d.id) handlers.opened(d);
    setOpen(open === d.id ? null : d.id);
  };
  const setDevices: SetDevices =
    givenSet ??
    ((update) => {
      const env = devicesEnvironment().settings;
      env.saveDevices(update(env.devices()));
    });

  if (devices.length === 0) return <p className="note device-config-empty">{NO_DEVICES_TEXT}</p>;

  return (
    <div className="device-config-list">
      {groupDevices(devices).map(({ group, devices: members }) => (
        <section key={group.key} className="glass-card device-group">
          <h3>
            <span aria-hidden="true">{group.icon}</span> {group.label}
          </h3>
          {members.length === 0 ? (
            <p className="form-hint">{emptyGroupText(group.label)}</p>
          ) : (
            <ul>
              {members.map((d) => (
                <DeviceRow
                  key={d.id}
                  device={d}
                  open={open === d.id}
                  onToggle={() => toggle(d)}
                  setDevices={setDevices}
                >
                  <DeviceSettings
                    device={d}
                    devices={devices}
                    panels={panels}
                    setDevices={setDevices}
                    handlers={handlers}
                    onRemoveDevice={onRemoveDevice}
                    onConvertToRouter={onConvertToRouter}
                  />
                </DeviceRow>
              ))}
            </ul>
          )}
        </section>
      ))}
    </div>
  );
}

function DeviceRow({
  device,
  open,
  onToggle,
  setDevices,
  children,
}: {
  device: DeviceRecord;
  open: boolean;
  onToggle(): void;
  setDevices: SetDevices;
  children: ReactNode;
}) {
  const [renaming, setRenaming] = useState(false);
  const [typed, setTyped] = useState(device.name);
  const save = () => {
    const name = renamedTo(device.name, typed);
    if (name !== null) setDevices((list) => list.map((d) => (d.id === device.id ? { ...d, name } : d)));
    setRenaming(false);
  };
  return (
    <li className="device-row">
      <div className="device-row-head">
        {renaming ? (
          <input
            className="form-input"
            aria-label={T.rename}
            placeholder={device.role}
            autoFocus
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') save();
              if (e.key === 'Escape') setRenaming(false);
            }}
          />
        ) : (
          <strong>{device.name || device.role}</strong>
        )}
        {!renaming && (
          <button type="button" className="tile-btn" aria-label={T.rename} onClick={() => (setTyped(device.name), setRenaming(true))}>
            ✏️
          </button>
        )}
        {device.enabled === false && <span className="status-chip">{T.disabled}</span>}
        <span className="form-hint device-row-detail">{deviceRowDetail(device)}</span>
        <button type="button" className="tile-btn" title={T.settings} aria-label={T.settings} aria-expanded={open} onClick={onToggle}>
          ⚙️
        </button>
      </div>
      {open && children}
    </li>
  );
}

interface DeviceSettingsProps {
  device: DeviceRecord;
  devices: readonly DeviceRecord[];
  panels: DevicePanels;
  setDevices: SetDevices;
  handlers: DeviceActionHandlers;
  onRemoveDevice?(device: DeviceRecord): void;
  onConvertToRouter?(device: DeviceRecord): void;
}

function DeviceSettings({ device, devices, panels, setDevices, handlers, onRemoveDevice, onConvertToRouter }: DeviceSettingsProps) {
  const draft = useDeviceDraft(device, setDevices);
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const update = (fields: Partial<DeviceRecord>) => setDevices((list) => list.map((d) => (d.id === device.id ? { ...d, ...fields } : d)));
  const clear = (field: string) =>
    setDevices((list) =>
      list.map((d) => {
        if (d.id !== device.id) return d;
        const copy: Record<string, unknown> = { ...d };
        delete copy[field];
        return copy as DeviceRecord;
      }),
    );
  const setEnabled = (on: boolean) => {
    update({ enabled: on });
    setSaved(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setSaved(false), SAVED_FLASH_MS);
  };

  return (
    <div className="device-settings">
      <label className="form-label">
        <input type="checkbox" checked={device.enabled !== false} onChange={(e) => setEnabled(e.target.checked)} /> {T.enabled}
        {saved && <span className="note"> {T.saved}</span>}
      </label>
      <p className="form-hint">{T.enabledHint}</p>
      <KindSections device={device} devices={devices} panels={panels} setDevices={setDevices} handlers={handlers} draft={draft} update={update} clear={clear} onConvertToRouter={onConvertToRouter} />
      {onRemoveDevice && (
        <button type="button" className="btn-secondary device-remove" onClick={() => onRemoveDevice(device)}>
          {T.remove}
        </button>
      )}
    </div>
  );
}

function KindSections({
  device,
  devices,
  panels,
  setDevices,
  handlers,
  draft,
  update,
  clear,
  onConvertToRouter,
}: {
  device: DeviceRecord;
  devices: readonly DeviceRecord[];
  panels: DevicePanels;
  setDevices: SetDevices;
  handlers: DeviceActionHandlers;
  draft: ReturnType<typeof useDeviceDraft>;
  update(fields: Partial<DeviceRecord>): void;
  clear(field: string): void;
  onConvertToRouter?(device: DeviceRecord): void;
}) {
  const saveAll = (next: DeviceRecord[]) => setDevices(() => next);
  switch (device.type) {
    case 'shelly_sensor':
      return (
        <>
          <DeviceHealthCheck device={device} host={deviceLocalHost(device)} />
          <ShellySettings device={device} draft={draft} handlers={handlers} update={update} clear={clear} />
        </>
      );
    case 'linktap_valve':
      return (
        <>
          <DeviceHealthCheck device={device} host="" />
          <LinkTapReadingSource multipleValves={devices.filter((d) => d.type === 'linktap_valve').length > 1} />
          <NormalRunSettings device={device} handlers={handlers} />
          <UsageHistoryReset deviceId={valveKeyOf(device)} />
        </>
      );
    case 'gps_source':
      return (
        <GpsSourcePanel device={device} devices={devices} draft={draft} setDevices={setDevices} gps={panels} onConvertToRouter={onConvertToRouter} />
      );
    case 'network_device': {
      if (isHubRecord(device)) return <panels.HubPanel device={device} />;
      if (isHubManagedRouter(device)) return <panels.HubRouterPanel device={device} setDevices={saveAll} />;
      return (
        <>
          <DeviceHealthCheck device={device} host={typeof device.netHost === 'string' ? device.netHost : ''} router={panels} />
          <panels.RouterPanel device={device} setDevices={saveAll} />
        </>
      );
    }
    default:
      return null;
  }
}
