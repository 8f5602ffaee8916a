// The vessel's Wi-Fi card in Settings: the network remembered for the vessel (prefilled
// when a sensor is added), revealed, edited or forgotten by members who may see the
// vessel's secrets; a vessel whose router hands out the network points to the router's
// settings instead.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, raiseWindowEvent } from '../../../core/base/windowEvents';
import { getMyRole, hasCapability } from '../../../core/store/vehicleCapabilities';
import { getActiveVehicleId, getDevices, type DeviceRecord } from '../../../core/store/VehicleManager';
import { setPendingDeviceLink } from '../../../hub/index';
import { forgetVesselWifiCredential, loadVesselWifiCredential, saveVesselWifiCredential, type VesselWifi } from '../../shared/vesselWifi';

export const VESSEL_WIFI_TEXTS = Object.freeze({
  title: 'Vessel Wi-Fi',
  intro:
    'Remembered so adding a sensor prefills the network instead of retyping it. Kept in secure credential custody so your other devices can prefill it too — visible only to you and co-owners, never to anyone else you share this vessel with.',
  routerWhy: 'The router hands out the vessel’s network, so its Wi-Fi settings are the ones that count. Changing them in two places would let them drift apart.',
  openRouter: 'Open router settings →',
  open: '(open network)',
  reveal: '👁️ Reveal',
  hide: '🙈 Hide',
  edit: 'Edit',
  forget: 'Forget',
  forgotten: 'Network forgotten.',
  ssid: 'Network name (SSID)',
  password: 'Password',
  save: 'Save',
  saved: 'Saved on this device.',
  cancel: 'Cancel',
  none: 'No network saved for this vessel yet.',
  add: '+ Save a network',
  noRight: 'Only the owner or a co-owner can see or change the vessel’s network password.',
});

const isRouter = (d: DeviceRecord) => d.type === 'network_device' && d.enabled !== false && d.hubRole !== true && !d.id.startsWith('hub_');

/** One "•" per character, at most 12. */
export const maskedPassword = (password: string): string => '•'.repeat(Math.min(12, password.length));

export function savedAgeText(savedAt: number | null, now: number): string {
  if (savedAt === null) return '';
  const mins = Math.max(0, Math.floor((now - savedAt) / 60_000));
  if (mins < 1) return 'just now';
  if (mins < 60) return `${mins} min ago`;
  const hours = Math.floor(mins / 60);
  if (hours < 48) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} days ago`;
}

export function VesselWifiCard() {
  const vid = getActiveVehicleId();
  const me = getMyRole();
  const allowed = hasCapability(me, 'view_secrets');
  const router = getDevices().find(isRouter) ?? null;
  const [wifi, setWifi] = useState<VesselWifi | null>(null);
  const [revealed, setRevealed] = useState(false);
  const [editing, setEditing] = useState(false);
  const [ssid, setSsid] = useState('');
  const [password, setPassword] = useState('');
  const [note, setNote] = useState('');

  useEffect(() => {
    let live = true;
    void loadVesselWifiCredential(vid, me.role, me.isOwner).then((w) => live && setWifi(w), () => {});
    return () => {
      live = false;
    };
  }, [vid]);

  const header = (
    <>
      <h3>{VESSEL_WIFI_TEXTS.title}</h3>
      <p className="note">{VESSEL_WIFI_TEXTS.intro}</p>
    </>
  );

  if (router) {
    return (
      <section className="glass-card" aria-label={VESSEL_WIFI_TEXTS.title}>
        {header}
        <p>{`🔒 Controlled by ${router.name || 'the router'}.${wifi ? ` This vessel is on ${wifi.ssid}.` : ''}`}</p>
        <p className="note">{VESSEL_WIFI_TEXTS.routerWhy}</p>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => {
            setPendingDeviceLink(router.id);
            raiseWindowEvent(WINDOW_EVENTS.navigateView, 'devices');
          }}
        >
          {VESSEL_WIFI_TEXTS.openRouter}
        </button>
      </section>
    );
  }
  if (!allowed) {
    return (
      <section className="glass-card" aria-label={VESSEL_WIFI_TEXTS.title}>
        {header}
        <p className="note">{VESSEL_WIFI_TEXTS.noRight}</p>
      </section>
    );
  }

  const startEdit = () => {
    setSsid(wifi?.ssid ?? '');
    setPassword(wifi?.password ?? '');
    setEditing(true);
    setNote('');
  };
  const save = async () => {
    await saveVesselWifiCredential(vid, ssid, password);
    setWifi(ssid.trim() ? { ssid: ssid.trim(), password, savedAt: Date.now() } : null);
    setEditing(false);
    setNote(ssid.trim() ? VESSEL_WIFI_TEXTS.saved : VESSEL_WIFI_TEXTS.forgotten);
  };
  const forget = async () => {
    await forgetVesselWifiCredential(vid);
    setWifi(null);
    setNote(VESSEL_WIFI_TEXTS.forgotten);
  };

  return (
    <section className="glass-card" aria-label={VESSEL_WIFI_TEXTS.title}>
      {header}
      {editing ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <label className="form-label" htmlFor="vessel-wifi-ssid">
            {VESSEL_WIFI_TEXTS.ssid}
          </label>
          <input id="vessel-wifi-ssid" className="form-input" placeholder="BoatNetwork" value={ssid} onChange={(e) => setSsid(e.target.value)} />
          <label className="form-label" htmlFor="vessel-wifi-pass">
            {VESSEL_WIFI_TEXTS.password}
          </label>
          <input id="vessel-wifi-pass" className="form-input" type="password" value={password} onChange={(e) => setPassword(e.target.value)} />
          <button type="submit" className="btn-primary">
            {VESSEL_WIFI_TEXTS.save}
          </button>
          <button type="button" className="btn-secondary" onClick={() => setEditing(false)}>
            {VESSEL_WIFI_TEXTS.cancel}
          </button>
        </form>
      ) : wifi ? (
        <>
          <p>
            <strong>{wifi.ssid}</strong>
            {' · '}
            {wifi.password === '' ? VESSEL_WIFI_TEXTS.open : wifi.password === null ? '••••••••' : revealed ? wifi.password : maskedPassword(wifi.password)}
            {wifi.savedAt !== null && ` · saved ${savedAgeText(wifi.savedAt, Date.now())}`}
          </p>
          {wifi.password && (
            <button type="button" className="btn-secondary" onClick={() => setRevealed(!revealed)}>
              {revealed ? VESSEL_WIFI_TEXTS.hide : VESSEL_WIFI_TEXTS.reveal}
            </button>
          )}
          <button type="button" className="btn-secondary" onClick={startEdit}>
            {VESSEL_WIFI_TEXTS.edit}
          </button>
          <button type="button" className="btn-secondary" onClick={() => void forget()}>
            {VESSEL_WIFI_TEXTS.forget}
          </button>
        </>
      ) : (
        <>
          <p>{VESSEL_WIFI_TEXTS.none}</p>
          <button type="button" className="btn-secondary" onClick={startEdit}>
            {VESSEL_WIFI_TEXTS.add}
          </button>
        </>
      )}
      {note && <p className="note">{note}</p>}
    </section>
  );
}
