// The add-device chooser of Settings → Devices: one tile per kind of device; the kinds set up
// over the vessel network are disabled, with their reason, where this build cannot reach it.

import { LORA_TEXTS } from '../../lora/loraTexts';

export interface AddDeviceMenuProps {
  onAddHub(): void;
  onAddLinkTap(): void;
  onAddShelly(): void;
  onAddGps(): void;
  /** Accepted for the Settings screen's own use; the chooser has no camera tile. */
  onAddCamera?(): void;
  onAddNetwork(): void;
  /** The LoRaWAN tile is offered when this is given. */
  onAddLora?(): void;
  canAddLora?: boolean;
  loraBlockedWhy?: string;
  localDeviceHttp: boolean;
}

export const ADD_DEVICE_TEXTS = Object.freeze({
  title: 'Add a New Device',
  intro: 'Select the type of device you want to add to this vessel.',
  hubNeedsApp: 'Setting up a hub needs the desktop or mobile app',
  shellyNeedsApp: 'Adding a Shelly sensor needs the desktop or mobile app',
  linktapNeedsApp: 'Adding a LinkTap valve needs the desktop or mobile app',
  noLanBefore:
    'Shelly sensors and LinkTap valves are set up over your local network — a Shelly through its own Wi-Fi hotspot, its LAN address or Bluetooth, a valve through its LinkTap gateway — which a browser can\'t reach. Add them from the ',
  noLanApp: 'desktop or mobile app',
  noLanAfter: ' — they will appear here afterwards, and a valve added there can be run from this browser through the vessel\'s hub.',
});

interface Tile {
  icon: string;
  title: string;
  text: string;
  onClick(): void;
  disabledWhy?: string;
}

export function AddDeviceMenu(props: AddDeviceMenuProps) {
  const lan = props.localDeviceHttp;
  const tiles: Tile[] = [
    { icon: '🛰️', title: 'Hub', text: 'This computer, or a headless one on your network', onClick: props.onAddHub, disabledWhy: lan ? undefined : ADD_DEVICE_TEXTS.hubNeedsApp },
    { icon: '⚡', title: 'Shelly Sensor', text: 'Power, Voltage, or Flood', onClick: props.onAddShelly, disabledWhy: lan ? undefined : ADD_DEVICE_TEXTS.shellyNeedsApp },
    // A valve is added from the list its gateway gives on the vessel network, which neither a
    // browser nor the hub's relay reaches.
    { icon: '🚰', title: 'LinkTap Valve', text: 'Water Shutoff Valve', onClick: props.onAddLinkTap, disabledWhy: lan ? undefined : ADD_DEVICE_TEXTS.linktapNeedsApp },
    { icon: '📡', title: 'GPS / Location', text: 'Router GPS, NMEA, or this phone', onClick: props.onAddGps },
    { icon: '📶', title: 'Router / Connectivity', text: 'Signal, data use, and its GPS', onClick: props.onAddNetwork },
  ];
  if (props.onAddLora) {
    tiles.push({
      icon: '📻',
      title: LORA_TEXTS.tileTitle,
      text: LORA_TEXTS.tileText,
      onClick: props.onAddLora,
      disabledWhy: props.canAddLora === false ? props.loraBlockedWhy || LORA_TEXTS.signInFirst : undefined,
    });
  }
  return (
    <div className="glass-card add-device-menu">
      <h3>
        <span aria-hidden="true">➕</span> {ADD_DEVICE_TEXTS.title}
      </h3>
      <p className="note">{ADD_DEVICE_TEXTS.intro}</p>
      <div className="add-device-tiles">
        {tiles.map((t) => (
          <button key={t.title} type="button" className="add-device-tile" disabled={t.disabledWhy !== undefined} onClick={t.onClick}>
            <span className="add-device-icon" aria-hidden="true">
              {t.icon}
            </span>
            <strong>{t.title}</strong>
            <span className="form-hint">{t.disabledWhy ?? t.text}</span>
          </button>
        ))}
      </div>
      {!lan && (
        <p className="note">
          {ADD_DEVICE_TEXTS.noLanBefore}
          <strong>{ADD_DEVICE_TEXTS.noLanApp}</strong>
          {ADD_DEVICE_TEXTS.noLanAfter}
        </p>
      )}
    </div>
  );
}
