// Reporting something to the moderation team: a "Report" button and the sheet it opens, with
// the reasons, an optional note and, when the author can be blocked, "Block …" and "Report
// and block …". The block offered follows the reporter's own vessel: from a real vessel of
// theirs whose settings they may change, a messaging block for the whole crew; otherwise an
// account block.

import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

import { ABUSE_EMAIL } from '../../../core/base/constants';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap } from '../../../core/store/VehicleManager';
import { getMyRole, hasCapability } from '../../../core/store/vehicleCapabilities';
import { myUid } from '../../friends/friendCalls';
import { blockAccount, blockVessel, sendReport } from '../safetyCalls';
import type { Outcome } from '../../../core/base/result';
import { REPORT_REASONS, offeredBlock, rememberBlockedVesselName, type OfferedBlock, type ReportReason } from '../blocks';
import { refreshBlockedSet } from '../blockedSet';

export const REPORT_NOTE_MAX = 500;

export const REPORT_TEXTS = Object.freeze({
  vesselBlockNote: 'Blocking a vessel stops it, and everyone aboard, messaging your boat, and hides what it says to you.',
  accountBlockNote: 'Blocking stops direct messages and friend requests between you, and hides what they say to you.',
  why: 'Why are you reporting this?',
  note: 'Add a note (optional)',
  reviews: 'The Quaybright team reviews every report. ',
  copyOfMessage: 'A copy of this message and the last day of the conversation, both sides, are included. ',
  copyOfThing: 'A copy of what you are reporting is included. ',
  notTold: 'The person you report is not told who reported them.',
  chooseReason: 'Choose a reason first.',
  reportFailed: 'Could not send the report.',
  thanks: 'Thanks — your report was sent to the Quaybright team.',
  blockFailed: 'Could not block.',
});

export interface ReportTargetProps {
  /** A word for the title: "vessel", "person", "message", "comment" … */
  what: string;
  /** What is reported, as the report service takes it (`type` and that type's fields). */
  target: Record<string, unknown>;
  /** The reporter's active vessel; null without one. */
  myVid: string | null;
  blockVid?: string | null;
  blockUid?: string | null;
  blockName?: string | null;
}

export interface ReportDialogProps extends ReportTargetProps {
  onClose(): void;
}

/**
 * Whether a block from the reporter's vessel is one for its whole crew: a real vessel of this
 * device whose settings the user may change (the cloud takes a messaging block only from them).
 */
function mayBlockForCrew(myVid: string | null): boolean {
  if (!myVid || myVid === DEMO_VEHICLE_ID || myVid !== getActiveVehicleId() || !Object.prototype.hasOwnProperty.call(getVehiclesMap(), myVid)) return false;
  return hasCapability(getMyRole(), 'change_settings');
}

async function sendBlock(block: NonNullable<OfferedBlock>): Promise<Outcome> {
  const r =
    block.kind === 'vesselMessaging'
      ? await blockVessel({ vid: block.fromVid, blockedVid: block.blockedVid })
      : block.kind === 'accountVessel'
        ? await blockAccount({ vid: block.vid })
        : await blockAccount({ uid: block.uid });
  if (r.ok && block.kind === 'vesselMessaging') rememberBlockedVesselName(block.blockedVid, block.name);
  if (r.ok) void refreshBlockedSet();
  return r;
}

type Line = { ok: boolean; text: string } | null;

export function ReportDialog({ what, target, myVid, blockVid, blockUid, blockName, onClose }: ReportDialogProps) {
  const [uid, setUid] = useState<string | null>(null);
  const [reason, setReason] = useState<ReportReason | null>(null);
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<Line>(null);
  const [done, setDone] = useState(false);

  useEffect(() => {
    let live = true;
    void myUid().then((u) => live && setUid(u));
    return () => {
      live = false;
    };
  }, []);

  // Until the uid is known nothing is offered: a person block of oneself must never show.
  const offered = uid === null ? null : offeredBlock({ myVid, myUid: uid, blockVid, blockUid, blockName, crewBlock: mayBlockForCrew(myVid) });
  const title = `Report ${what}`;

  async function report(): Promise<boolean> {
    if (!reason) {
      setLine({ ok: false, text: REPORT_TEXTS.chooseReason });
      return false;
    }
    const r = await sendReport({ target, reason, note });
    if (!r.ok) setLine({ ok: false, text: r.error || REPORT_TEXTS.reportFailed });
    return r.ok;
  }

  async function run(step: () => Promise<void>) {
    if (busy) return;
    setBusy(true);
    setLine(null);
    try {
      await step();
    } finally {
      setBusy(false);
    }
  }

  const onReport = () =>
    run(async () => {
      if (!(await report())) return;
      setLine({ ok: true, text: REPORT_TEXTS.thanks });
      setDone(true);
    });

  const onBlock = () =>
    run(async () => {
      if (!offered) return;
      const r = await sendBlock(offered);
      if (!r.ok) return setLine({ ok: false, text: r.error || REPORT_TEXTS.blockFailed });
      setLine({ ok: true, text: `${offered.name} is blocked. You can unblock in Community settings.` });
      setDone(true);
    });

  const onReportAndBlock = () =>
    run(async () => {
      if (!offered || !(await report())) return;
      const r = await sendBlock(offered);
      if (!r.ok) return setLine({ ok: false, text: `Your report was sent, but the block failed: ${r.error || 'try again'}` });
      setLine({ ok: true, text: `${REPORT_TEXTS.thanks} ${offered.name} is blocked.` });
      setDone(true);
    });

  return (
    <div className="modal-backdrop" role="presentation" onClick={() => !busy && onClose()}>
      <div className="glass-card community-card report-sheet" role="dialog" aria-modal="true" aria-label={title} onClick={(e) => e.stopPropagation()}>
        <h3>{title}</h3>
        {!done && (
          <>
            {offered && <p className="note">{offered.kind === 'vesselMessaging' ? REPORT_TEXTS.vesselBlockNote : REPORT_TEXTS.accountBlockNote}</p>}
            <fieldset className="community-fieldset" disabled={busy}>
              <legend>{REPORT_TEXTS.why}</legend>
              {REPORT_REASONS.map((r) => (
                <label key={r.key} className="community-choice">
                  <input type="radio" name="report-reason" value={r.key} checked={reason === r.key} onChange={() => setReason(r.key)} />
                  {r.label}
                </label>
              ))}
            </fieldset>
            <label className="form-label">
              {REPORT_TEXTS.note}
              <textarea className="form-input" maxLength={REPORT_NOTE_MAX} value={note} disabled={busy} onChange={(e) => setNote(e.target.value)} />
            </label>
            <p className="note">
              {REPORT_TEXTS.reviews + (target.type === 'message' ? REPORT_TEXTS.copyOfMessage : REPORT_TEXTS.copyOfThing) + REPORT_TEXTS.notTold}
            </p>
          </>
        )}
        {line && (
          <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
            {line.text}
          </p>
        )}
        <div className="community-row">
          {!done && (
            <>
              <button type="button" className="btn-primary" disabled={busy} onClick={() => void onReport()}>
                Report
              </button>
              {offered && (
                <>
                  <button type="button" className="btn-secondary" disabled={busy} onClick={() => void onBlock()}>
                    {`Block ${offered.name}`}
                  </button>
                  <button type="button" className="btn-secondary" disabled={busy} onClick={() => void onReportAndBlock()}>
                    {`Report and block ${offered.name}`}
                  </button>
                </>
              )}
            </>
          )}
          <button type="button" className="btn-secondary" disabled={busy} onClick={onClose}>
            {done ? 'Close' : 'Cancel'}
          </button>
        </div>
        <p className="note">
          Report abuse: <a href={`mailto:${ABUSE_EMAIL}`}>{ABUSE_EMAIL}</a>
        </p>
      </div>
    </div>
  );
}

/**
 * Opens the report sheet in a root of its own at the end of the page, so it outlives what
 * opened it: a block made in the sheet hides the reported item, and with it its button, while
 * the sheet still has its outcome to show. Answers the function that closes it.
 */
export function openReportSheet(props: ReportTargetProps): () => void {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    // Not from inside the sheet's own event handling: the root goes once that has ended.
    queueMicrotask(() => {
      root.unmount();
      host.remove();
    });
  };
  root.render(<ReportDialog {...props} onClose={close} />);
  return close;
}

/** "Report" (or another label), opening the report sheet for one thing. */
export function ReportButton({ label = 'Report', ariaLabel, ...props }: ReportTargetProps & { label?: string; ariaLabel?: string }) {
  return (
    <button type="button" className="btn-secondary report-button" aria-label={ariaLabel} onClick={() => openReportSheet(props)}>
      {label}
    </button>
  );
}
