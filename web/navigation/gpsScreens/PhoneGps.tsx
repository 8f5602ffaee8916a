// This device as the vessel's GPS: the offer shown where a screen needs a position and the
// vessel has no source, and the note while it is on.

import { useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { raiseWindowEvent } from '../../core/base/windowEvents';
import { getActiveVehicleId } from '../../core/store/VehicleManager';
import { setPendingDeviceLink } from '../../hub';
import { ensurePhoneReporting } from '../position/reports';
import { addPhoneGpsHolder, getInstallId, phoneGpsWording, removePhoneGpsHolder } from '../position/sources';

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export interface PhoneGpsPromptProps {
  holder: string;
  what: string;
  dark?: boolean;
}

export function PhoneGpsPrompt({ holder, what, dark = false }: PhoneGpsPromptProps) {
  const wording = phoneGpsWording();
  const [, setTurnedOn] = useState(false);
  const useThisDevice = () => {
    addPhoneGpsHolder(holder);
    setTurnedOn(true);
    const vid = getActiveVehicleId();
    if (vid && vid !== DEMO_VEHICLE_ID) void ensurePhoneReporting(vid, `phone_${getInstallId()}`).catch(() => false);
  };
  return (
    <div className={`phone-gps-prompt${dark ? ' dark' : ''}`}>
      <p className="phone-gps-title">This vessel has no GPS source</p>
      <p className="watch-text">
        Use {wording} {what}? It gives the vessel a position from this device — nothing is added to the boat, and it switches off when you're done.
      </p>
      <p className="watch-note">It works while the app is open on this device — locking the screen can stop position updates.</p>
      <div className="watch-actions">
        <button type="button" className="btn-primary" onClick={useThisDevice}>
          📱 Use {wording}
        </button>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => {
            setPendingDeviceLink({ add: 'gps' });
            raiseWindowEvent('navigate_view', 'devices');
          }}
        >
          Add a GPS source
        </button>
      </div>
    </div>
  );
}

export function PhoneGpsOnNote({ holder, dark = false }: { holder: string; dark?: boolean }) {
  return (
    <p className={`phone-gps-note${dark ? ' dark' : ''}`}>
      📱 {capitalised(phoneGpsWording())} is on for this vessel.{' '}
      <button type="button" className="btn-secondary" onClick={() => removePhoneGpsHolder(holder)}>
        Turn off
      </button>
    </p>
  );
}
