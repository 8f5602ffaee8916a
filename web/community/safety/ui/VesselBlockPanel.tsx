// The "Block…" panel of a conversation between two vessels: blocks the other vessel for this
// vessel's whole crew, with or without a report. A success leaves the conversation; a failure
// stays in it with its reason.

import { useState } from 'react';

import { blockVessel } from '../safetyCalls';
import { rememberBlockedVesselName } from '../blocks';
import { refreshBlockedSet } from '../blockedSet';
import { REPORT_NOTE_MAX } from './ReportDialog';

export const VESSEL_BLOCK_TEXTS = Object.freeze({
  stops: 'Blocking stops this vessel and everyone aboard it, direct messages included. Becoming friends with them again clears the block.',
  reason: 'Reason (only sent if you report)',
  reporting:
    'Reporting opens a support ticket for our team and includes the last day of this conversation, both sides, so it can be reviewed in context.',
  failed: 'Could not block.',
});

export interface VesselBlockPanelProps {
  /** This side's vessel, which blocks. */
  vid: string;
  /** The other vessel of the conversation. */
  blockedVid: string;
  vesselName: string;
  /** After the block went through: back to the list of conversations. */
  onBlocked(): void;
  onCancel(): void;
}

export function VesselBlockPanel({ vid, blockedVid, vesselName, onBlocked, onCancel }: VesselBlockPanelProps) {
  const [reason, setReason] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  async function block(report: boolean) {
    if (busy) return;
    setBusy(true);
    setError(null);
    const r = await blockVessel({ vid, blockedVid, report, reason });
    setBusy(false);
    if (!r.ok) return setError(r.error || VESSEL_BLOCK_TEXTS.failed);
    rememberBlockedVesselName(blockedVid, vesselName);
    void refreshBlockedSet();
    onBlocked();
  }

  return (
    <section className="glass-card community-card" aria-label={`Block ${vesselName}?`}>
      <h3>{`Block ${vesselName}?`}</h3>
      <p className="note">{VESSEL_BLOCK_TEXTS.stops}</p>
      <label className="form-label">
        {VESSEL_BLOCK_TEXTS.reason}
        <textarea className="form-input" maxLength={REPORT_NOTE_MAX} value={reason} disabled={busy} onChange={(e) => setReason(e.target.value)} />
      </label>
      <p className="note">{VESSEL_BLOCK_TEXTS.reporting}</p>
      {error && (
        <p role="alert" className="community-outcome-error">
          {error}
        </p>
      )}
      <div className="community-row">
        <button type="button" className="btn-secondary" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => void block(false)}>
          Block
        </button>
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void block(true)}>
          Report and block
        </button>
      </div>
    </section>
  );
}
