// Scans a sensor's QR code with the camera and hands back its DevEUI. A code without one
// (another product's code, a web link) is answered under the camera view and scanning goes on.

import { useState } from 'react';

import { devEuiFromScan } from '../loraQr';
import { LORA_TEXTS as T } from '../loraTexts';
import { useQrCamera } from '../useQrCamera';

export interface LoraScannerDialogProps {
  onDevEui(devEui: string): void;
  onClose(): void;
}

const ERROR_STYLE = { color: 'var(--accent-red)' } as const;

export function LoraScannerDialog({ onDevEui, onClose }: LoraScannerDialogProps) {
  const [notASensor, setNotASensor] = useState(false);
  const { videoRef, phase } = useQrCamera((texts) => {
    for (const t of texts) {
      const devEui = devEuiFromScan(t);
      if (devEui) {
        onDevEui(devEui);
        return true;
      }
    }
    setNotASensor(true);
    return false;
  });

  return (
    <div className="glass-card" role="dialog" aria-label={T.scannerTitle}>
      <h2>{T.scannerTitle}</h2>
      {phase === 'denied' && <p role="alert">{T.cameraDenied}</p>}
      {phase === 'unavailable' && <p role="alert">{T.cameraUnavailable}</p>}
      {(phase === 'starting' || phase === 'scanning') && (
        <>
          <video ref={videoRef} muted playsInline style={{ width: '100%' }} />
          <p className="note">{T.scannerPoint}</p>
          {notASensor && (
            <p role="alert" style={ERROR_STYLE}>
              {T.notASensorCode}
            </p>
          )}
        </>
      )}
      <button type="button" className="btn-secondary" onClick={onClose}>
        {T.close}
      </button>
    </div>
  );
}
