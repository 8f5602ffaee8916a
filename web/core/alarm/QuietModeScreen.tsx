// The Quiet Mode view: the account's three quiet modes as buttons, the one in force marked,
// a save in progress shown on the chosen button, and a failure under the buttons.

import { useEffect, useState } from 'react';

import { onWindowEvent } from '../base/windowEvents';
import { createQuietChooser, type QuietChooserDeps, type QuietChooserState } from './quietChooser';
import { QUIET_MODE_CHANGED, QUIET_MODES } from './quietMode';

export interface QuietModeScreenProps {
  /** Leaves the view (to `quietExitTarget`, which the root frame computes). */
  onExit: () => void;
  /** Replaces the held mode and the save (tests). */
  deps?: QuietChooserDeps;
}

export function QuietModeScreen({ onExit, deps }: QuietModeScreenProps) {
  const [state, setState] = useState<QuietChooserState | null>(null);
  const [chooser] = useState(() => createQuietChooser((s) => setState(s), deps));
  const view = state ?? chooser.state();

  useEffect(() => onWindowEvent(QUIET_MODE_CHANGED, () => chooser.follow()), [chooser]);

  return (
    <div className="glass-card quiet-mode">
      <h2>Quiet Mode</h2>
      <div className="quiet-mode-choices" role="radiogroup" aria-label="Quiet Mode">
        {QUIET_MODES.map((m) => {
          const chosen = view.shown === m.value;
          return (
            <button
              key={m.value}
              type="button"
              role="radio"
              aria-checked={chosen}
              aria-busy={chosen && view.saving}
              className={chosen ? 'btn-primary' : 'btn-secondary'}
              disabled={view.saving}
              onClick={() => void chooser.choose(m.value)}
            >
              {m.label}
            </button>
          );
        })}
      </div>
      {view.error && (
        <p className="quiet-mode-error" role="alert">
          {view.error}
        </p>
      )}
      <button type="button" className="btn-secondary" onClick={onExit}>
        Back
      </button>
    </div>
  );
}
