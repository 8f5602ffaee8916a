// A card's outcome line: the sentence as text, in the accent colour or in red.

import type { OutcomeLine as Line } from './useCardAction';

export function OutcomeLine({ line }: { line: Line }) {
  if (!line) return null;
  return (
    <p role="status" className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
      {line.text}
    </p>
  );
}
