// A private pairing code (a vessel's or a person's): shown on request, shared or copied,
// replaced by a new one, and drawn as a QR image.

import { useState } from 'react';

import type { WithOutcome } from '../vesselCalls';
import { communityEnvironment } from '../../communityEnvironment';
import type { PairingCode } from '../profileRecords';
import { sharePairingCode } from '../sharePairingCode';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { SOMETHING_WENT_WRONG, useCardAction } from '../../ui/useCardAction';
import { PairingQrCode } from './PairingQrCode';

export const PAIRING_TEXTS = Object.freeze({
  ready: 'Code ready.',
  rotated: 'New code — the old one no longer works.',
  lasts: 'Works for 7 days. Anyone with it can ask to be your friend — nothing more.',
  shared: 'Shared.',
  copied: 'Code copied.',
  copyFailed: 'Could not copy — select the code and copy it by hand.',
});

export interface PairingCodeCardProps {
  title: string;
  intro: string;
  /** The name the share text gives. */
  shareName: string;
  request(rotate: boolean): Promise<WithOutcome<PairingCode>>;
  /** Outside control: another card's call is running. */
  disabled?: boolean;
}

export function PairingCodeCard({ title, intro, shareName, request, disabled = false }: PairingCodeCardProps) {
  const [code, setCode] = useState<PairingCode | null>(null);
  const { busy, line, run } = useCardAction();
  const off = busy || disabled;

  const fetchCode = (rotate: boolean) =>
    run(async () => {
      const r = await request(rotate);
      if (!r.ok) return { ok: false, text: r.error || SOMETHING_WENT_WRONG };
      setCode({ code: r.code, pairUrl: r.pairUrl, expiresAt: r.expiresAt });
      return { ok: true, text: rotate ? PAIRING_TEXTS.rotated : PAIRING_TEXTS.ready };
    });

  const share = () =>
    run(async () => {
      if (!code) return null;
      const outcome = await sharePairingCode(code.code, shareName);
      if (outcome === 'shared') return { ok: true, text: PAIRING_TEXTS.shared };
      if (outcome === 'copied') return { ok: true, text: PAIRING_TEXTS.copied };
      return { ok: false, text: PAIRING_TEXTS.copyFailed };
    });

  return (
    <section className="glass-card community-card" aria-label={title}>
      <h3>{title}</h3>
      <p className="note">{intro}</p>
      {!code ? (
        <button type="button" className="btn-secondary" disabled={off} onClick={() => void fetchCode(false)}>
          Show my pairing code
        </button>
      ) : (
        <>
          <p className="pairing-code">{code.code}</p>
          <div className="community-row">
            <button type="button" className="btn-secondary" disabled={off} onClick={() => void share()}>
              {communityEnvironment().share ? 'Share' : 'Copy'}
            </button>
            <button type="button" className="btn-secondary" disabled={off} onClick={() => void fetchCode(true)}>
              New code
            </button>
          </div>
          <PairingQrCode code={code.code} pairUrl={code.pairUrl} />
          <p className="note">{PAIRING_TEXTS.lasts}</p>
        </>
      )}
      <OutcomeLine line={line} />
    </section>
  );
}
