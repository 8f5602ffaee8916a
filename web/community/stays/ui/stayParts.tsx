// Small pieces the stay and service screens share: today's date in the vessel's zone, the
// state chip and the yes-or-keep question before a cancel.

import { useEffect, useState } from 'react';

import { formatIsoDate } from '../../../core/store/vesselTime';
import { communityEnvironment } from '../../communityEnvironment';
import type { ChipTone } from '../stayRecords';

/** Today in the vessel's zone, as "YYYY-MM-DD", checked again every minute. */
export function useToday(): string {
  const clock = communityEnvironment().clock;
  const [today, setToday] = useState(() => formatIsoDate(clock.now()));
  useEffect(() => {
    let handle = clock.setTimeout(function tick() {
      setToday(formatIsoDate(clock.now()));
      handle = clock.setTimeout(tick, 60_000);
    }, 60_000);
    return () => clock.clearTimeout(handle);
  }, [clock]);
  return today;
}

const CHIP_CLASSES: Record<ChipTone, string> = {
  pending: 'record-chip record-chip-pending',
  good: 'record-chip record-chip-good',
  bad: 'record-chip record-chip-bad',
  muted: 'record-chip record-chip-muted',
};

export function StateChip({ tone, label, testId }: { tone: ChipTone; label: string; testId: string }) {
  return (
    <span className={CHIP_CLASSES[tone]} data-testid={testId}>
      {label}
    </span>
  );
}

export function ConfirmQuestion(p: { question: string; yes: string; no?: string; busy: boolean; onYes(): void; onNo(): void }) {
  return (
    <div className="community-confirm" role="group" aria-label={p.question}>
      <p>{p.question}</p>
      <div className="community-row">
        <button type="button" className="btn-primary" disabled={p.busy} onClick={p.onYes}>
          {p.yes}
        </button>
        <button type="button" className="btn-secondary" disabled={p.busy} onClick={p.onNo}>
          {p.no ?? 'Keep it'}
        </button>
      </div>
    </div>
  );
}
