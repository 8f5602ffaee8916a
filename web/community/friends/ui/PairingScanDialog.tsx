// Scanning a pairing code with the camera: the first https pairing link with a valid token
// is parked (which opens the pairing dialog) and the scanner closes.

import { useState } from 'react';

import { useQrCamera } from '../../../devices/index';
import { pairTokenFromScan, parkPairToken } from '../pairLink';

export function PairingScanDialog({ onClose }: { onClose(): void }) {
  const [invalid, setInvalid] = useState(false);
  const { videoRef, phase } = useQrCamera((texts) => {
    for (const t of texts) {
      const token = pairTokenFromScan(t);
      if (token && parkPairToken(token)) {
        onClose();
        return true;
      }
    }
    setInvalid(texts.length > 0);
    return false;
  });
  return (
    <div className="modal-backdrop">
      <div className="glass-card community-card" role="dialog" aria-modal="true" aria-label="Scan a pairing code">
        <h3>Scan a pairing code</h3>
        {phase === 'denied' ? (
          <p>Quaybright needs camera access to scan a code. You can still type the four-character code instead.</p>
        ) : phase === 'unavailable' ? (
          <p>This device can’t scan a code. You can still type the four-character code instead.</p>
        ) : (
          <>
            <video ref={videoRef} className="pairing-scan-video" muted playsInline />
            <p className="note">Point the camera at the code on their screen.</p>
            {invalid && <p className="community-outcome-error">That pairing link isn’t valid.</p>}
          </>
        )}
        <button type="button" className="btn-secondary" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
