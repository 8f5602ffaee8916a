// The Account screen's Danger Zone: the account, the vessels the user solely owns and their
// place on shared ones, deleted after "DELETE" is typed, and only as far as the cloud
// confirms it.

import { useId, useState } from 'react';

import { ACCOUNT_DELETION_TEXTS, runAccountDeletion, type AccountDeletionSteps } from '../../core/account/accountDeletion';
import { classifyAccountVessels, listMyVehicleDocs, type AccountVesselClasses, type VehicleDoc } from '../../core/account/deletion';
import { messageOf } from '../../core/base/guards';

export interface AccountDeletionCardProps {
  user: { uid: string; providerData: readonly { providerId: string }[] };
  intro?: string;
  /** Shown instead of the control in a hub-served copy. */
  hubCopyText: string | null;
  steps: AccountDeletionSteps;
  listVessels?: (uid: string) => Promise<VehicleDoc[]>;
}

type Phase = { kind: 'closed' } | { kind: 'loading' } | { kind: 'blocked'; text: string } | { kind: 'confirm'; classes: AccountVesselClasses; names: Map<string, string> };

export function AccountDeletionCard({ user, intro, hubCopyText, steps, listVessels = (uid) => listMyVehicleDocs(uid) }: AccountDeletionCardProps) {
  const [phase, setPhase] = useState<Phase>({ kind: 'closed' });
  const [typed, setTyped] = useState('');
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const inputId = useId();

  async function open() {
    setTyped('');
    setTicked(false);
    setLine(null);
    setPhase({ kind: 'loading' });
    try {
      const docs = await listVessels(user.uid);
      const classes = classifyAccountVessels(docs, user.uid);
      const names = new Map(docs.map((d) => [d.id, typeof d.data.lt_vessel_name === 'string' && d.data.lt_vessel_name ? d.data.lt_vessel_name : d.id]));
      if (classes.ownedShared.length > 0) {
        setPhase({ kind: 'blocked', text: `${ACCOUNT_DELETION_TEXTS.ownedShared} (${classes.ownedShared.map((v) => v.name).join(', ')})` });
      } else if (classes.toDelete.length > 1) {
        setPhase({ kind: 'blocked', text: ACCOUNT_DELETION_TEXTS.multiple });
      } else {
        setPhase({ kind: 'confirm', classes, names });
      }
    } catch (e) {
      setPhase({ kind: 'closed' });
      setLine(`Deletion failed: ${messageOf(e)}`);
    }
  }

  async function run() {
    setBusy(steps.hasApple ? 'Confirming with Apple so we can disconnect it…' : 'Deleting…');
    setLine(null);
    const outcome = await runAccountDeletion(steps);
    setBusy(null);
    if (outcome.kind !== 'reloaded') setLine(outcome.message);
  }

  const single = phase.kind === 'confirm' && phase.classes.toDelete.length === 1 ? phase.classes.toDelete[0] : null;
  const ready = typed === 'DELETE' && (single === null || ticked);

  return (
    <div className="glass-card danger-zone">
      <h3>Danger Zone</h3>
      <p className="note">Permanently delete my account and all my vessels.</p>
      <p className="note">
        {intro ?? ACCOUNT_DELETION_TEXTS.intro} {ACCOUNT_DELETION_TEXTS.cannotUndo}
      </p>
      {hubCopyText ? (
        <p className="form-hint">{hubCopyText}</p>
      ) : (
        <>
          {phase.kind === 'closed' && (
            <button type="button" className="btn-danger-glow" onClick={() => void open()}>
              Delete account
            </button>
          )}
          {phase.kind === 'blocked' && (
            <>
              <p role="alert">{phase.text}</p>
              <button type="button" className="btn-secondary" onClick={() => setPhase({ kind: 'closed' })}>
                Close
              </button>
            </>
          )}
          {phase.kind === 'confirm' && (
            <div className="form-row">
              {single && (
                <label className="form-label">
                  <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />{' '}
                  {`I understand that my vehicle ${phase.names.get(single) ?? single} will also be permanently deleted.`}
                </label>
              )}
              {steps.hasApple && <p className="note">{ACCOUNT_DELETION_TEXTS.appleNote}</p>}
              <label className="form-label" htmlFor={inputId}>
                Type DELETE to confirm.
              </label>
              <input id={inputId} className="form-input" placeholder="DELETE" value={typed} onChange={(e) => setTyped(e.target.value)} />
              <div className="row-actions">
                <button type="button" className="btn-danger-glow" disabled={!ready || busy !== null} onClick={() => void run()}>
                  {busy !== null ? 'Deleting…' : 'Permanently delete'}
                </button>
                <button type="button" className="btn-secondary" disabled={busy !== null} onClick={() => setPhase({ kind: 'closed' })}>
                  Cancel
                </button>
              </div>
              {busy && <p role="status">{busy}</p>}
            </div>
          )}
        </>
      )}
      {line && <p role="alert">{line}</p>}
    </div>
  );
}
