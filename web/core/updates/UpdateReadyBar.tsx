// The web build's notice that a new version is waiting; dismissed for this page's life only.

import { useState } from 'react';

export interface UpdateReadyBarProps {
  needRefresh: boolean;
  reload(): void;
}

export function UpdateReadyBar({ needRefresh, reload }: UpdateReadyBarProps) {
  const [dismissed, setDismissed] = useState(false);
  if (!needRefresh || dismissed) return null;
  return (
    <div className="update-ready-bar" role="status">
      <span>⬆️ A new version of Quaybright is ready.</span>
      <button type="button" className="btn-primary" onClick={reload}>
        Reload to update
      </button>
      <button type="button" className="btn-secondary" aria-label="Dismiss update notice" onClick={() => setDismissed(true)}>
        ✕
      </button>
    </div>
  );
}
