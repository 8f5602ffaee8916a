// The Quiet Mode screen's choice, apart from the screen: a mode chosen shows at once while
// it is saved, a failed save puts the held mode back with the failure's message, and the
// screen follows changes made elsewhere except while its own save runs.

import { getQuietMode, setQuietMode, type QuietMode } from './quietMode';
import { messageOf } from '../base/guards';

export const COULD_NOT_SAVE_TEXT = 'Could not save.';

export interface QuietChooserState {
  shown: QuietMode;
  saving: boolean;
  error: string | null;
}

export interface QuietChooserDeps {
  getHeld?: () => QuietMode;
  save?: (mode: QuietMode) => Promise<void>;
}

export interface QuietChooser {
  state(): QuietChooserState;
  choose(mode: QuietMode): Promise<void>;
  /** `quiet_mode_changed` arrived. */
  follow(): void;
}

function failureText(failure: unknown): string {
  return messageOf(failure, COULD_NOT_SAVE_TEXT);
}

export function createQuietChooser(onState: (s: QuietChooserState) => void, deps: QuietChooserDeps = {}): QuietChooser {
  const getHeld = deps.getHeld ?? getQuietMode;
  const save = deps.save ?? ((mode: QuietMode) => setQuietMode(mode));
  let s: QuietChooserState = { shown: getHeld(), saving: false, error: null };
  const set = (next: QuietChooserState) => {
    s = next;
    onState(s);
  };
  return {
    state: () => s,
    async choose(mode) {
      if (s.saving || mode === s.shown) return;
      set({ shown: mode, saving: true, error: null });
      try {
        await save(mode);
        set({ shown: getHeld(), saving: false, error: null });
      } catch (failure) {
        set({ shown: getHeld(), saving: false, error: failureText(failure) });
      }
    },
    follow() {
      if (!s.saving) set({ ...s, shown: getHeld() });
    },
  };
}
