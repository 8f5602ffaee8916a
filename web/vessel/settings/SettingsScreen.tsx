// The Settings screen: a frame of five tabs over the active vessel and this device's
// preferences. It holds the vessel profile, the change history, the thresholds and the
// dialogs, and hosts the panels other parts own (notifications, crew, the devices with their
// add chooser, the vessel Wi-Fi card, updates).

import { useEffect, useMemo, useState, type ReactNode } from 'react';

import { AlarmsOnDevicePanel } from '../../core/alarm/AlarmsOnDevicePanel';
import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import {
  restoreConfigHistory,
  subscribeConfigHistory,
  summarizeConfigHistory,
  type ConfigHistoryEntry,
} from '../../core/configSync/configSyncHistory';
import { standingOnVessel } from '../../core/members';
import { isDemoAccountEmail } from '../../core/store/demoAccount';
import { getMyRole, hasCapability } from '../../core/store/vehicleCapabilities';
import {
  addNewVehicle,
  generateShellyPassword,
  getDevices,
  getVehiclesMap,
  switchVehicle,
} from '../../core/store/VehicleManager';
import { formatDateTime } from '../../core/store/vesselTime';
import type { VesselSettings } from '../../core/store/vesselSettings';
import { storeDevicePassword } from '../../core/store/vehicleSecretsClient';
import { shellySetPassword } from '../../devices';
import { VesselWifiCard } from '../../devices/screens';
import { AdditionalNotificationsPanel, MyNotificationsPanel, NotificationSyncPanel } from '../notificationPanels';
import { IntegrationsPanel, ModeAlarmsPanel, OfflineAlertsPanel } from '../timingPanels';
import { CrewPanel } from './CrewPanel';
import { changeDevicePassword } from './devicePassword';
import { takePendingDeviceLink, type AddDeviceLink } from '../../hub';
import { SettingsDevices } from './devices/SettingsDevices';
import { SettingsUpdatesPanel, useSettingsUpdates, type SettingsUpdatesState } from './SoftwareUpdatesPanel';
import { BATTERY_FIELDS, BATTERY_PRESETS, choosePreset, editBatteryThreshold, type BatteryField } from './thresholds';
import { useVesselSettingsState } from './useVesselSettingsState';
import { VoltField } from './VoltField';
import { timeZones } from './timeZones';
import { messageOf } from '../../core/base/guards';

export const SETTINGS_TABS = [
  { tab: 'vehicle', label: 'Vessel' },
  { tab: 'devices', label: 'Devices' },
  { tab: 'notifications', label: 'Notifications' },
  { tab: 'crew', label: 'Crew Sharing' },
  { tab: 'updates', label: 'Updates' },
] as const;

export interface SettingsUser {
  uid: string;
  email: string | null;
  displayName?: string | null;
  emailVerified?: boolean;
  providerData?: readonly { providerId: string }[];
  getIdToken?(forceRefresh?: boolean): Promise<string>;
  reload?(): Promise<void>;
}

/** What the screen reads from the cloud and the calls it makes; the frame supplies the real ones. */
export interface SettingsCloud {
  userDoc: DocumentData | null;
  vessels: readonly { id: string; data: DocumentData }[];
  /** The active vessel's document; null when it is not in the cloud. */
  activeDoc: DocumentData | null;
  listLoaded: boolean;
  updateUserConfig(fields: Record<string, unknown>): Promise<unknown>;
}

export interface SettingsScreenProps {
  user: SettingsUser | null;
  tab?: string;
  onTab?: (tab: string) => void;
  cloud: SettingsCloud;
  /** The Danger Zone card of the Vessel tab (vessel deletion). */
  dangerZone?: ReactNode;
  /** Changes the device password on the vessel's devices; answers the result line (tests replace it). */
  changeDevicePassword?: (next: string, current: string) => Promise<string>;
  /**
   * The latest release and the desktop updater while the screen is open; fixed for the
   * screen's life (tests replace it).
   */
  useUpdates?: () => SettingsUpdatesState;
}

/** The new password on every Shelly device of the vessel, then stored as the vessel's. */
function changeVesselDevicePassword(vid: string, next: string, current: string): Promise<string> {
  return changeDevicePassword(getDevices(), next, current, {
    setOnDevice: (host, realm, n, c) => shellySetPassword(host, realm, n, c),
    storeForVessel: (n) => storeDevicePassword(vid, n, { cacheLocally: true }),
  });
}

export function SettingsScreen(props: SettingsScreenProps) {
  const { user, cloud } = props;
  const [ownTab, setOwnTab] = useState(props.tab ?? 'vehicle');
  const tab = props.tab ?? ownTab;
  const chooseTab = (t: string) => {
    setOwnTab(t);
    props.onTab?.(t);
  };
  const state = useVesselSettingsState();
  // The hook is fixed for the screen's life, so the same hooks run on every draw.
  const [useUpdates] = useState(() => props.useUpdates ?? useSettingsUpdates);
  const updates = useUpdates();
  const hasUpdate = updates.hasUpdate;

  return (
    <div className="settings-screen">
      <nav className="subnav" aria-label="Settings">
        {SETTINGS_TABS.map((t) => (
          <button key={t.tab} type="button" className={tab === t.tab ? 'btn-primary' : 'btn-secondary'} onClick={() => chooseTab(t.tab)}>
            {t.label}
            {t.tab === 'updates' && hasUpdate ? ' 🔴' : ''}
          </button>
        ))}
      </nav>
      {tab === 'vehicle' && <VesselTab {...props} state={state} />}
      {tab === 'devices' && <DevicesTab {...props} state={state} />}
      {tab === 'notifications' && (
        <>
          <NotificationSyncPanel />
          <AlarmsOnDevicePanel values={state.settings} onChange={(field, value) => state.update({ [field]: value } as Partial<VesselSettings>)} />
          <MyNotificationsPanel user={user as never} />
          <OfflineAlertsPanel />
          <ModeAlarmsPanel />
          <AdditionalNotificationsPanel user={user as never} />
          <IntegrationsPanel />
        </>
      )}
      {tab === 'crew' && (
        <>
          <CrewPanel
            user={user ? { uid: user.uid, email: user.email } : null}
            activeVid={state.activeVid}
            localName={state.settings.vesselNickname}
            activeDoc={cloud.activeDoc}
            cloudVessels={cloud.vessels}
          />
          <div className="glass-card">
            <p>
              <strong>Crew</strong> are the people who help you run the vessel — they get a role and can operate things.
            </p>
            <p>
              <strong>Friends</strong> are different: they see where you are, and can accept your anchor, high-water and low-battery alerts for up to 24
              hours. Friends have their own page.
            </p>
            <button type="button" className="btn-secondary" onClick={() => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'friends')}>
              Open Friends →
            </button>
          </div>
        </>
      )}
      {tab === 'updates' && <SettingsUpdatesPanel uid={user?.uid ?? null} updates={updates} />}
    </div>
  );
}

type TabProps = SettingsScreenProps & { state: ReturnType<typeof useVesselSettingsState> };

function useLocalVessels(revision: number): { id: string; name: string }[] {
  return useMemo(
    () =>
      Object.entries(getVehiclesMap()).map(([id, r]) => ({
        id,
        name: (typeof r.config?.lt_vessel_name === 'string' && r.config.lt_vessel_name) || id,
      })),
    // The list is re-read whenever storage changed elsewhere (`revision`).
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [revision],
  );
}


function VesselTab(props: TabProps) {
  const { user, cloud, state } = props;
  const { settings, update, activeVid } = state;
  const [listRevision, setListRevision] = useState(0);
  const vessels = useLocalVessels(state.revision + listRevision);
  const [selected, setSelected] = useState(activeVid);
  const [adding, setAdding] = useState<string | null>(null);
  const [editingName, setEditingName] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [editedPassword, setEditedPassword] = useState<string | null>(null);
  const [askPassword, setAskPassword] = useState(false);
  const [passwordBusy, setPasswordBusy] = useState(false);
  const [passwordLine, setPasswordLine] = useState<string | null>(null);
  const [startBusy, setStartBusy] = useState(false);
  const [startLine, setStartLine] = useState<string | null>(null);
  const demoAccount = isDemoAccountEmail(user?.email);
  // Seeing the password needs `view_secrets`, changing it `change_secrets`.
  const me = getMyRole();
  const maySee = hasCapability(me, 'view_secrets');
  const mayChange = hasCapability(me, 'change_secrets');

  // The selector follows the active vessel when it showed the old one.
  const [shownActive, setShownActive] = useState(activeVid);
  if (shownActive !== activeVid) {
    setShownActive(activeVid);
    if (selected === shownActive) setSelected(activeVid);
  }

  const userDoc = cloud.userDoc ?? {};
  const startupMode = userDoc.startupMode === 'default' ? 'default' : 'last';
  const storedStart = typeof userDoc.activeVehicleId === 'string' ? userDoc.activeVehicleId : '';
  const storedIsLocal = vessels.some((v) => v.id === storedStart);

  async function saveStartup(fields: Record<string, unknown>) {
    setStartBusy(true);
    setStartLine(null);
    try {
      await cloud.updateUserConfig(fields);
    } catch (e) {
      setStartLine(messageOf(e, 'Could not save.'));
    } finally {
      setStartBusy(false);
    }
  }

  // Some four hundred zones: built once per zone, not on every keystroke of the nickname.
  const zoneOptions = useMemo(
    () =>
      timeZones(settings.timeZone).map((z) => (
        <option key={z} value={z}>
          {z}
        </option>
      )),
    [settings.timeZone],
  );

  const standing = standingOnVessel(cloud.activeDoc, user?.uid);
  const showHistory = !!cloud.activeDoc && standing.administers && activeVid !== DEMO_VEHICLE_ID;

  return (
    <>
      <div className="glass-card">
        <h3>Active Vessel Profile</h3>
        <div className="row-actions">
          <select className="form-input" aria-label="Vessel" value={selected} onChange={(e) => setSelected(e.target.value)}>
            {vessels.map((v) => (
              <option key={v.id} value={v.id}>
                {v.name}
                {v.id === activeVid ? ' (Active)' : ''}
              </option>
            ))}
          </select>
          <button type="button" className="btn-secondary" disabled={selected === activeVid || !selected} onClick={() => switchVehicle(selected)}>
            Switch
          </button>
          <button type="button" className="btn-secondary" onClick={() => setAdding('')}>
            + New
          </button>
        </div>

        <div className="form-row">
          <span className="form-label">Vessel Nickname</span>
          {editingName ? (
            <div className="row-actions">
              <input className="form-input" aria-label="Vessel Nickname" value={settings.vesselNickname} onChange={(e) => update({ vesselNickname: e.target.value })} />
              <button type="button" className="btn-primary" onClick={() => setEditingName(false)}>
                Save
              </button>
            </div>
          ) : (
            <div className="row-actions">
              <span>{settings.vesselNickname || 'Unnamed Vessel'}</span>
              <button type="button" className="btn-secondary" onClick={() => setEditingName(true)}>
                Edit
              </button>
            </div>
          )}
        </div>

        <div className="form-row">
          <label className="form-label" htmlFor="settings-units">
            Units
          </label>
          <select id="settings-units" className="form-input" value={settings.unitSystem === 'metric' ? 'metric' : 'imperial'} onChange={(e) => update({ unitSystem: e.target.value })}>
            <option value="metric">Metric (Liters)</option>
            <option value="imperial">Imperial (Gallons)</option>
          </select>
        </div>
        <div className="form-row">
          <label className="form-label" htmlFor="settings-temp">
            Temperature
          </label>
          <select id="settings-temp" className="form-input" value={settings.tempUnit} onChange={(e) => update({ tempUnit: e.target.value as VesselSettings['tempUnit'] })}>
            <option value="auto">{settings.unitSystem === 'metric' ? 'Match units (°C)' : 'Match units (°F)'}</option>
            <option value="f">Fahrenheit (°F)</option>
            <option value="c">Celsius (°C)</option>
          </select>
        </div>
        <div className="form-row">
          <label className="form-label" htmlFor="settings-tz">
            Time Zone
          </label>
          <select id="settings-tz" className="form-input" value={settings.timeZone} onChange={(e) => update({ timeZone: e.target.value })}>
            {zoneOptions}
          </select>
        </div>

        <button type="button" className="btn-secondary" onClick={() => setAdvanced(!advanced)}>
          Advanced Vessel Settings
        </button>
        {advanced && (
          <div className="form-row">
            <span className="form-label">Device Password</span>
            <div className="row-actions">
              <input
                className="form-input"
                aria-label="Device Password"
                type={showPassword && maySee ? 'text' : 'password'}
                readOnly={editedPassword === null}
                value={editedPassword ?? settings.shellyLocalPassword}
                onChange={(e) => setEditedPassword(e.target.value)}
              />
              {maySee && (
                <button type="button" className="btn-secondary" aria-label={showPassword ? 'Hide password' : 'Show password'} onClick={() => setShowPassword(!showPassword)}>
                  {showPassword ? '🙈' : '👁'}
                </button>
              )}
              {!mayChange ? null : editedPassword === null ? (
                <button type="button" className="btn-secondary" onClick={() => setEditedPassword(settings.shellyLocalPassword)}>
                  Edit
                </button>
              ) : (
                <>
                  <button type="button" className="btn-secondary" onClick={() => setEditedPassword(generateShellyPassword())}>
                    🎲 Regenerate
                  </button>
                  <button
                    type="button"
                    className="btn-primary"
                    onClick={() => {
                      if (editedPassword === settings.shellyLocalPassword) setEditedPassword(null);
                      else setAskPassword(true);
                    }}
                  >
                    Save
                  </button>
                  <button type="button" className="btn-secondary" onClick={() => setEditedPassword(null)}>
                    Cancel
                  </button>
                </>
              )}
            </div>
            <p className="form-hint">
              Set on your Shelly devices during setup and used for secure local access. Shared across this vessel&apos;s devices. Changing it here pushes
              the new password to every Shelly device on this vessel.
            </p>
            {passwordLine && <p role="status">{passwordLine}</p>}
            <VesselWifiCard />
          </div>
        )}

        {vessels.length > 0 && (
          <div className="form-row">
            <span className="form-label">When the app opens</span>
            <select
              className="form-input"
              aria-label="When the app opens"
              value={startupMode}
              disabled={demoAccount || startBusy}
              onChange={(e) =>
                void saveStartup(
                  e.target.value === 'default'
                    ? { startupMode: 'default', activeVehicleId: storedIsLocal ? storedStart : vessels[0].id }
                    : { startupMode: 'last' },
                )
              }
            >
              <option value="last">Last used vessel</option>
              <option value="default">A specific vessel</option>
            </select>
            {startupMode === 'default' && (
              <select
                className="form-input"
                aria-label="Vessel to open"
                value={storedIsLocal ? storedStart : ''}
                disabled={demoAccount || startBusy}
                onChange={(e) => void saveStartup({ startupMode: 'default', activeVehicleId: e.target.value })}
              >
                {!storedIsLocal && <option value="">Choose a vessel…</option>}
                {vessels.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.name}
                  </option>
                ))}
              </select>
            )}
            <p className="form-hint">
              {startBusy
                ? 'Saving…'
                : startupMode === 'default'
                  ? storedIsLocal
                    ? 'Opens this vessel every time you log in.'
                    : 'No vessel chosen yet — pick one, or the app opens whichever you used last.'
                  : 'Opens whichever vessel you used last on this device.'}
            </p>
            {startLine && <p className="form-hint">{startLine}</p>}
          </div>
        )}
      </div>

      {showHistory && <HistoryCard vid={activeVid} uid={user?.uid ?? null} />}
      {props.dangerZone}

      {adding !== null && (
        <div className="modal-backdrop">
          <div className="glass-card">
            <h3>Add New Vessel</h3>
            <p>What would you like to call this new vessel?</p>
            <input className="form-input" aria-label="New vessel name" placeholder="e.g. Sea Breeze, Second Boat..." value={adding} onChange={(e) => setAdding(e.target.value)} />
            <div className="row-actions">
              <button type="button" className="btn-secondary" onClick={() => setAdding(null)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn-primary"
                disabled={adding.trim() === ''}
                onClick={() => {
                  const vid = addNewVehicle(adding.trim() || 'New Vessel', 'boat');
                  setAdding(null);
                  setListRevision((r) => r + 1);
                  switchVehicle(vid);
                }}
              >
                Create
              </button>
            </div>
          </div>
        </div>
      )}

      {askPassword && editedPassword !== null && (
        <div className="modal-backdrop">
          <div className="glass-card">
            <h3>Change the device password?</h3>
            <p>
              Are you sure you want to change the device password? This pushes the new password to every device on this vessel. If it fails, a device can
              become unavailable and might need to be factory reset and re-paired.
            </p>
            <div className="row-actions">
              <button type="button" className="btn-secondary" disabled={passwordBusy} onClick={() => setAskPassword(false)}>
                Cancel
              </button>
              <button
                type="button"
                className="btn-primary"
                disabled={passwordBusy}
                onClick={() => {
                  setPasswordBusy(true);
                  const next = editedPassword;
                  const run = props.changeDevicePassword ?? ((n: string, c: string) => changeVesselDevicePassword(activeVid, n, c));
                  void run(next, settings.shellyLocalPassword).then((line) => {
                    setPasswordBusy(false);
                    setAskPassword(false);
                    setEditedPassword(null);
                    setPasswordLine(line);
                  });
                }}
              >
                {passwordBusy ? 'Updating…' : 'Yes, change it'}
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}

/** The vessel's change history; "Restore" takes two presses. Revoked tokens are never written back. */
function HistoryCard({ vid, uid }: { vid: string; uid: string | null }) {
  const [entries, setEntries] = useState<ConfigHistoryEntry[]>([]);
  const [armed, setArmed] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  useEffect(() => subscribeConfigHistory(vid, setEntries), [vid]);

  async function restore(entry: ConfigHistoryEntry) {
    setBusy(true);
    setLine(null);
    try {
      await restoreConfigHistory(vid, withoutTokens(entry), { uid });
    } catch (e) {
      setLine(`Restore failed: ${messageOf(e)}`);
    } finally {
      setBusy(false);
      setArmed(null);
    }
  }

  return (
    <div className="glass-card">
      <h3>Change history</h3>
      {entries.length === 0 && <p className="note">No changes recorded yet.</p>}
      {entries.map((e) => (
        <div className="member-row" key={e.id}>
          <span>
            {historyTime(e.at)} · {memberOf(e)} {summarizeConfigHistory(e)}
          </span>
          <div className="row-actions">
            <button type="button" className="btn-secondary" disabled={busy} onClick={() => (armed === e.id ? void restore(e) : setArmed(e.id))}>
              {armed === e.id ? 'Tap again to restore' : 'Restore'}
            </button>
          </div>
        </div>
      ))}
      {line && <p className="form-hint">{line}</p>}
    </div>
  );
}

/** An entry without the API tokens: writing back an older list would revive revoked tokens. */
export function withoutTokens(entry: ConfigHistoryEntry): ConfigHistoryEntry {
  if (!entry.changed || !('sh_api_tokens' in entry.changed)) return entry;
  const { sh_api_tokens: _dropped, ...rest } = entry.changed;
  return { ...entry, changed: rest };
}

function historyTime(at: unknown): string {
  const ms = typeof at === 'number' ? at : typeof at === 'string' ? Date.parse(at) : NaN;
  return Number.isFinite(ms) ? formatDateTime(ms) : '—';
}

function memberOf(e: ConfigHistoryEntry): string {
  const email = typeof e.email === 'string' && e.email ? e.email : '';
  return (email || e.uid || '') + ' ·';
}

const DEVICE_SUBTABS = [
  { key: 'add', label: '+ Add a device' },
  { key: 'config', label: 'Configuration' },
  { key: 'advanced', label: 'Advanced Options' },
] as const;

function DevicesTab(props: TabProps) {
  const { state, user } = props;
  const [sub, setSub] = useState<'add' | 'config' | 'advanced'>('config');
  // A link left by another screen is taken once, when the tab opens: a device's row, or
  // "+ Add a device" with one kind's set-up.
  const [openId, setOpenId] = useState<string | null>(null);
  const [addKind, setAddKind] = useState<AddDeviceLink['add'] | null>(null);
  useEffect(() => {
    const link = takePendingDeviceLink();
    if (typeof link === 'string' && link) setOpenId(link);
    const add = typeof link === 'object' && link !== null ? (link as Partial<AddDeviceLink>).add : undefined;
    if (add === 'chooser' || add === 'gps' || add === 'router') {
      setAddKind(add);
      setSub('add');
    }
  }, []);
  return (
    <>
      <nav className="subnav" aria-label="Devices">
        {DEVICE_SUBTABS.map((t) => (
          <button key={t.key} type="button" className={t.key === sub ? 'btn-primary' : 'btn-secondary'} onClick={() => setSub(t.key)}>
            {t.label}
          </button>
        ))}
      </nav>
      {sub === 'advanced' ? (
        <Thresholds settings={state.settings} update={state.update} />
      ) : (
        <SettingsDevices sub={sub} vid={state.activeVid} signedIn={!!user} openId={openId} addKind={addKind} />
      )}
    </>
  );
}

const BATTERY_LABELS: Record<BatteryField, [string, string]> = {
  battCritVoltage: ['Critical Voltage', 'Triggers critical alarm'],
  battLowVoltage: ['Low Voltage', 'Triggers low-battery warning'],
  battNormalVoltage: ['Normal Voltage', 'Nominal resting voltage'],
  battChargeVoltage: ['Charging', 'Indicates charging in progress'],
  battOverVoltage: ['Over Voltage', 'Triggers over-voltage alarm'],
};

const SHORE_FIELDS: { field: keyof VesselSettings; label: string; hint: string; min: number; max: number }[] = [
  { field: 'shoreCritLowV', label: 'Critical Low', hint: 'Triggers critical alarm', min: 0, max: 120 },
  { field: 'shoreLowV', label: 'Low Voltage', hint: 'Triggers low-voltage warning', min: 0, max: 120 },
  { field: 'shoreNormalV', label: 'Normal Voltage', hint: 'Nominal line voltage', min: 90, max: 160 },
  { field: 'shoreHighV', label: 'High Voltage', hint: 'Triggers high-voltage warning', min: 110, max: 160 },
  { field: 'shoreCritHighV', label: 'Critical High', hint: 'Triggers critical alarm', min: 110, max: 160 },
];

function Thresholds({ settings, update }: { settings: VesselSettings; update: ReturnType<typeof useVesselSettingsState>['update'] }) {
  return (
    <>
      <div className="glass-card">
        <h3>Fresh Water</h3>
        <p className="note">Normal Run Profile settings are now configured per device. Go to Configuration → select a valve → tap the ⚙️ gear icon.</p>
        <h3>High Water/Flood</h3>
        <p className="note">No advanced settings currently available.</p>
      </div>
      <div className="glass-card">
        <h3>Batteries</h3>
        <p className="note">Alert thresholds applied to house and engine battery sensors.</p>
        <div className="row-actions">
          <label className="form-label" htmlFor="batt-type">
            Battery Type
          </label>
          <select id="batt-type" className="form-input" value={settings.battType} onChange={(e) => update((s) => choosePreset(s, e.target.value, s.battSystemV))}>
            {BATTERY_PRESETS.map((p) => (
              <option key={p.key} value={p.key}>
                {p.label}
              </option>
            ))}
          </select>
          <label className="form-label" htmlFor="batt-system">
            System
          </label>
          <select id="batt-system" className="form-input" value={settings.battSystemV} onChange={(e) => update((s) => choosePreset(s, s.battType, e.target.value))}>
            <option value="12">12 V</option>
            <option value="24">24 V</option>
          </select>
        </div>
        {BATTERY_FIELDS.map((field) => (
          <VoltField
            key={field}
            id={`batt-${field}`}
            label={BATTERY_LABELS[field][0]}
            hint={BATTERY_LABELS[field][1]}
            min={8}
            max={35}
            step={0.1}
            value={settings[field]}
            onNumber={(n) => update((s) => editBatteryThreshold(s, field, n))}
          />
        ))}
        <p className="form-hint">
          Choosing a battery type / system fills the thresholds below with recommended values. Pick Custom (manual) — or just edit any field — to set your
          own.
        </p>
      </div>
      <div className="glass-card">
        <h3>⚡ Shore Power</h3>
        <p className="note">Alert thresholds applied to shore power / AC inlet sensors.</p>
        {SHORE_FIELDS.map((f) => (
          <VoltField
            key={f.field}
            id={`shore-${f.field}`}
            label={f.label}
            hint={f.hint}
            min={f.min}
            max={f.max}
            step={1}
            value={settings[f.field] as number}
            onNumber={(n) => update({ [f.field]: n } as Partial<VesselSettings>)}
          />
        ))}
      </div>
    </>
  );
}

