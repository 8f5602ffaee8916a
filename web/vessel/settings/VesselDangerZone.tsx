// The Vessel tab's Danger Zone: the demo boat is only taken off the list; any other vessel
// is deleted in the cloud (or left) only when the cloud confirms it.

import { useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import type { DocumentData } from '../../core/cloud/cloudSnapshots';
import { notDeletedText, removeVessel, type RemoveVesselOptions } from '../../core/account/deletion';
import { deleteVehicle, removeDemoVehicle } from '../../core/store/VehicleManager';

export interface VesselDangerZoneProps {
  vid: string;
  nickname: string;
  localCount: number;
  uid: string | null;
  activeDoc: DocumentData | null;
  options: RemoveVesselOptions;
  /** Defaults to the browser's confirmation. */
  confirm?: (question: string) => boolean;
}

export function VesselDangerZone({ vid, nickname, localCount, uid, activeDoc, options, confirm }: VesselDangerZoneProps) {
  const [open, setOpen] = useState(false);
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const ask = confirm ?? ((q: string) => globalThis.confirm?.(q) ?? false);

  if (vid === DEMO_VEHICLE_ID) {
    return (
      <div className="glass-card danger-zone">
        <h3>Danger Zone</h3>
        <p className="note">The demo boat is shared with everyone. Removing it only takes it off your list.</p>
        <button
          type="button"
          className="btn-danger-glow"
          onClick={() => {
            if (ask('Remove the demo boat from your list? You can load it again later.')) removeDemoVehicle();
          }}
        >
          Remove demo boat
        </button>
      </div>
    );
  }

  async function confirmDelete() {
    setBusy(true);
    setLine(null);
    const result = await removeVessel(vid, activeDoc, uid ?? '', options);
    setBusy(false);
    if (!result.done) return setLine(notDeletedText(result));
    deleteVehicle(vid);
    setOpen(false);
  }

  const only = localCount <= 1;
  return (
    <div className="glass-card danger-zone">
      <h3>Danger Zone</h3>
      <button
        type="button"
        className="btn-danger-glow"
        disabled={only}
        onClick={() => {
          setOpen(true);
          setTicked(false);
          setLine(null);
        }}
      >
        Delete this Vessel
      </button>
      {only && <p className="form-hint">You cannot delete your only vessel. To remove everything, delete your account under Account Profile in the 👤 menu.</p>}
      {open && (
        <div className="modal-backdrop">
          <div className="glass-card">
            <h3>Delete Vessel</h3>
            <p>{`Are you sure you want to delete ${nickname || 'this vessel'}? This action cannot be undone.`}</p>
            <label className="form-label">
              <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} /> I understand that all account information and device
              data for this vessel will be permanently deleted.
            </label>
            {line && <p role="alert">{line}</p>}
            <div className="row-actions">
              <button type="button" className="btn-secondary" disabled={busy} onClick={() => setOpen(false)}>
                Cancel
              </button>
              <button type="button" className="btn-danger-glow" disabled={busy || !ticked} onClick={() => void confirmDelete()}>
                {busy ? 'Deleting…' : 'Delete Permanently'}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
