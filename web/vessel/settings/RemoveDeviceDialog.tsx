// "Remove Device": the confirmation, with the factory reset offered for a Shelly sensor.

import { useState } from 'react';

import type { DeviceRecord } from '../../core/store/VehicleManager';

export interface RemoveDeviceDialogProps {
  device: DeviceRecord & Record<string, unknown>;
  /** Whether this build reaches the LAN. */
  lanAccess: boolean;
  remove(factoryReset: boolean): Promise<{ resetSent: boolean }>;
  close(): void;
}

export function RemoveDeviceDialog({ device, lanAccess, remove, close }: RemoveDeviceDialogProps) {
  const [reset, setReset] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const shelly = device.type === 'shelly_sensor';
  const known = typeof device.localIp === 'string' && device.localIp.trim() !== '';
  const resetWillGo = shelly && lanAccess && known && reset;

  async function confirm() {
    setBusy(true);
    const outcome = await remove(resetWillGo);
    setBusy(false);
    if (resetWillGo && !outcome.resetSent) {
      // Removed all the same; the user must know the device still holds its settings.
      setLine('Removed from the app, but the device was not reset: it did not answer as this device at its address.');
      return;
    }
    close();
  }

  return (
    <div className="modal-backdrop">
      <div className="glass-card">
        <h3>Remove Device</h3>
        <p>{`Remove ${device.name || device.role} from this vessel? It will no longer be monitored in the app.`}</p>
        {shelly &&
          (lanAccess ? (
            <>
              <label className="form-label">
                <input type="checkbox" checked={reset} onChange={(e) => setReset(e.target.checked)} /> Also factory reset the device — erases its Wi-Fi
                credentials and settings so it can be set up fresh.
              </label>
              {reset && (
                <p className="form-hint">
                  {known
                    ? 'Requires being on the same Wi-Fi network as the device.'
                    : "⚠️ This device's local IP isn't known, so the reset signal can't be sent. It will only be removed from the app."}
                </p>
              )}
            </>
          ) : (
            <p className="form-hint">
              Factory-resetting the sensor as well isn't possible from a browser — that signal goes over your local network. Remove it here, then use the
              desktop or mobile app on the same Wi-Fi if you also want to wipe the device.
            </p>
          ))}
        {line && <p role="status">{line}</p>}
        <div className="row-actions">
          <button type="button" className="btn-secondary" disabled={busy} onClick={close}>
            {line ? 'Close' : 'Cancel'}
          </button>
          {!line && (
            <button type="button" className="btn-danger-glow" disabled={busy} onClick={() => void confirm()}>
              {busy ? 'Removing…' : resetWillGo ? 'Reset & Remove' : 'Remove'}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
