// One action at a time per card, with the card's one outcome line: the controls are
// disabled while it runs, a success shows its sentence in the accent colour and a failure
// in red. Shared by the community cards.

import { useCallback, useRef, useState } from 'react';

export type OutcomeLine = { ok: boolean; text: string } | null;

/** What an action answers: a success sentence, or a failure sentence. */
export type ActionResult = { ok: true; text: string } | { ok: false; text: string } | null;

export const SOMETHING_WENT_WRONG = 'Something went wrong.';

export function useCardAction(onSuccess?: () => void) {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<OutcomeLine>(null);
  const running = useRef(false);
  const after = useRef(onSuccess);
  after.current = onSuccess;

  const run = useCallback(async (action: () => Promise<ActionResult>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      const result = await action();
      if (result) setLine(result);
      if (result?.ok) after.current?.();
    } catch (e) {
      setLine({ ok: false, text: e instanceof Error && e.message ? e.message : SOMETHING_WENT_WRONG });
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);

  return { busy, line, setLine, run };
}
