// The dialog a pairing link opens: who the code belongs to, and a friend request sent only
// when the user presses the button, from the vessel they choose. The token waits in session
// storage across a sign-in; every way out forgets it.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { getActiveVehicleId, getVehiclesMap } from '../../../core/store/VehicleManager';
import { pairByToken, resolvePairToken } from '../friendCalls';
import { readPendingPairToken, takePendingPairToken } from '../pairLink';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { CLOUD_UNREACHABLE_TEXTS } from '../../../core/cloud/unreachable';

export const PAIRING_DIALOG_TEXTS = Object.freeze({
  title: 'You scanned a Quaybright code',
  signedOut: 'Sign in and we’ll pick this back up — the code is held until then. Nothing is sent until you press a button here.',
  noVessel: 'Add your vessel first — a pairing request comes from a boat, so there has to be one to send it from.',
  checking: 'Checking that code…',
  self: 'That’s your own code — it’s for someone else to scan.',
  person: 'It belongs to a Quaybright member',
  vessel: 'It belongs to a vessel on Quaybright',
  ask: '. Send them a friend request from your vessel? They still choose whether to accept — a code never gives anyone access to your boat, and it doesn’t give you access to theirs.',
  sent: 'Request sent. They’ll see it next time they open Quaybright.',
  offline: CLOUD_UNREACHABLE_TEXTS.noConnection,
  badLink: 'That pairing link isn’t valid.',
  sendFailed: 'Could not send that request.',
  expired: 'That pairing link has expired — ask them to show their code again.',
});

type Phase =
  | { at: 'resolving' }
  | { at: 'self' }
  | { at: 'ready'; kind: 'person' | 'vessel' }
  | { at: 'sending'; kind: 'person' | 'vessel' }
  | { at: 'sent' }
  | { at: 'dead'; text: string };

function localVessels(): { vid: string; name: string }[] {
  return Object.values(getVehiclesMap()).map((v) => ({ vid: v.id, name: v.config.lt_vessel_name || 'My vessel' }));
}

export function PairingDialog({ signedIn }: { signedIn: boolean }) {
  const [token, setToken] = useState<string | null>(readPendingPairToken);
  const [phase, setPhase] = useState<Phase>({ at: 'resolving' });
  const [vessels, setVessels] = useState(localVessels);
  const [from, setFrom] = useState('');

  useEffect(() => onWindowEvent(WINDOW_EVENTS.pairToken, () => setToken(readPendingPairToken())), []);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVessels(localVessels())), []);

  useEffect(() => {
    const active = getActiveVehicleId();
    setFrom(vessels.some((v) => v.vid === active) ? active : (vessels[0]?.vid ?? ''));
  }, [vessels]);

  useEffect(() => {
    if (!token || !signedIn || vessels.length === 0) return;
    let live = true;
    setPhase({ at: 'resolving' });
    void resolvePairToken(token).then((r) => {
      if (!live) return;
      if (!r.ok) setPhase({ at: 'dead', text: r.unreachable ? PAIRING_DIALOG_TEXTS.offline : r.error || PAIRING_DIALOG_TEXTS.badLink });
      else setPhase(r.self ? { at: 'self' } : { at: 'ready', kind: r.kind });
    });
    return () => {
      live = false;
    };
  }, [token, signedIn, vessels.length]);

  if (!token) return null;

  const close = () => {
    takePendingPairToken();
    setToken(null);
  };

  const send = async (kind: 'person' | 'vessel') => {
    setPhase({ at: 'sending', kind });
    const use = takePendingPairToken() ?? token;
    const r = await pairByToken(from, use);
    if (r.ok) setPhase({ at: 'sent' });
    else setPhase({ at: 'dead', text: r.unreachable ? PAIRING_DIALOG_TEXTS.offline : r.error || PAIRING_DIALOG_TEXTS.sendFailed });
  };

  const closeButton = (label: string) => (
    <button type="button" className="btn-secondary" onClick={close}>
      {label}
    </button>
  );

  let body;
  if (!signedIn) body = <><p>{PAIRING_DIALOG_TEXTS.signedOut}</p>{closeButton('Not now')}</>;
  else if (vessels.length === 0) body = <><p>{PAIRING_DIALOG_TEXTS.noVessel}</p>{closeButton('Close')}</>;
  else if (phase.at === 'resolving') body = <p role="status">{PAIRING_DIALOG_TEXTS.checking}</p>;
  else if (phase.at === 'self') body = <><p>{PAIRING_DIALOG_TEXTS.self}</p>{closeButton('Close')}</>;
  else if (phase.at === 'sent') body = <><p>{PAIRING_DIALOG_TEXTS.sent}</p>{closeButton('Done')}</>;
  else if (phase.at === 'dead') body = <><p className="community-outcome-error">{phase.text}</p>{closeButton('Close')}</>;
  else {
    const chosen = vessels.find((v) => v.vid === from);
    body = (
      <>
        <p>{(phase.kind === 'person' ? PAIRING_DIALOG_TEXTS.person : PAIRING_DIALOG_TEXTS.vessel) + PAIRING_DIALOG_TEXTS.ask}</p>
        {vessels.length > 1 ? (
          <label className="form-label">
            Send from:
            <select className="form-input" value={from} disabled={phase.at === 'sending'} onChange={(e) => setFrom(e.target.value)}>
              {vessels.map((v) => (
                <option key={v.vid} value={v.vid}>
                  {v.name}
                </option>
              ))}
            </select>
          </label>
        ) : (
          <p>{`From ${chosen?.name ?? 'My vessel'}.`}</p>
        )}
        {from === DEMO_VEHICLE_ID ? (
          <DemoSocialNote />
        ) : (
          <button type="button" className="btn-primary" disabled={phase.at === 'sending'} onClick={() => void send(phase.kind)}>
            {phase.at === 'sending' ? 'Sending…' : 'Send friend request'}
          </button>
        )}
        {closeButton('Not now')}
      </>
    );
  }

  return (
    <div className="modal-backdrop">
      <div className="glass-card community-card" role="dialog" aria-modal="true" aria-label={PAIRING_DIALOG_TEXTS.title}>
        <h3>{PAIRING_DIALOG_TEXTS.title}</h3>
        {body}
      </div>
    </div>
  );
}
