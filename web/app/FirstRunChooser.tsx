// A signed-in user with no vessel yet chooses how to start: the demo boat, or a boat of
// their own made on this device (it is created in the cloud by configuration sync).

import { useState, type FormEvent, type ReactNode } from 'react';

import { isMobileAppBuild } from '../core/store/vehicleLocation';

export interface FirstRunChooserProps {
  /** Drawn above the choices: the user's pending vessel invitations. */
  invitations?: ReactNode;
  onLoadDemo(): void;
  onCreateVessel(name: string): void;
  onSignOut(): void;
}

const choiceStyle = { width: '100%', flexDirection: 'column', alignItems: 'flex-start', textAlign: 'left', gap: 4 } as const;

export function FirstRunChooser({ invitations, onLoadDemo, onCreateVessel, onSignOut }: FirstRunChooserProps) {
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const trimmed = name.trim();

  if (adding) {
    const submit = (e: FormEvent) => {
      e.preventDefault();
      if (trimmed !== '') onCreateVessel(trimmed);
    };
    return (
      <form className="glass-card" onSubmit={submit} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
        <h2>Add your first vessel</h2>
        <label className="form-label">
          Name
          <input
            className="form-input"
            aria-label="Vessel name"
            placeholder="e.g. Sea Breeze"
            value={name}
            onChange={(e) => setName(e.target.value)}
            autoFocus
          />
        </label>
        <button type="submit" className="btn-primary" disabled={trimmed === ''}>
          Create vessel
        </button>
        <button type="button" className="btn-secondary" onClick={() => setAdding(false)}>
          ← Back
        </button>
      </form>
    );
  }

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12, width: '100%' }}>
      {invitations}
      <p>You're signed in. How do you want to start?</p>
      <button type="button" className="btn-secondary" style={choiceStyle} onClick={onLoadDemo}>
        <strong>🎬 Load the demo boat</strong>
        <small>
          Look around a boat with live data. In-app alerts work, but push, SMS and email won't, because nobody can join
          the demo boat. You can remove it later.
        </small>
      </button>
      <button type="button" className="btn-secondary" style={choiceStyle} onClick={() => setAdding(true)}>
        <strong>⚓ Add my own boat</strong>
        <small>{`Name your boat and start with the anchor alarm, using ${isMobileAppBuild() ? "this phone's GPS" : "this computer's location"}. No sensors needed.`}</small>
      </button>
      <button type="button" className="btn-secondary" onClick={onSignOut}>
        Sign out
      </button>
    </div>
  );
}
