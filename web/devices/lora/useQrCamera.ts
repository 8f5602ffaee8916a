// Reads QR codes from the rear camera with the platform's barcode detector. The video is
// checked every 250 ms once it has data, one detection at a time; the callback gets the
// texts found and answers whether it took one, which ends the scan and the camera.

import { useEffect, useRef, useState, type RefObject } from 'react';

import { devicesEnvironment } from '../devicesEnvironment';
import type { LoraEnvironment } from './loraEnvironment';

export const QR_SCAN_INTERVAL_MS = 250;
/** HTMLMediaElement.HAVE_CURRENT_DATA: a frame can be read. */
const HAVE_CURRENT_DATA = 2;

export type QrCameraPhase = 'starting' | 'unavailable' | 'denied' | 'scanning';

export interface UseQrCameraResult {
  videoRef: RefObject<HTMLVideoElement | null>;
  phase: QrCameraPhase;
}

/** A refused camera is "denied"; every other failure means this device cannot scan. */
export function cameraErrorPhase(e: unknown): 'denied' | 'unavailable' {
  const name = (e as { name?: unknown } | null)?.name;
  return name === 'NotAllowedError' || name === 'SecurityError' ? 'denied' : 'unavailable';
}

/** True only in the Android app with a barcode detector and a camera to ask for. */
export function canScanWithCamera(): boolean {
  const env = devicesEnvironment().lora;
  return env.isAndroidApp() && env.barcodeDetector() !== null && env.getUserMedia() !== null;
}

type CameraServices = Pick<LoraEnvironment, 'clock' | 'barcodeDetector' | 'getUserMedia'>;

export function useQrCamera(onCodes: (texts: string[]) => boolean): UseQrCameraResult {
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const [phase, setPhase] = useState<QrCameraPhase>('starting');
  const onCodesRef = useRef(onCodes);
  onCodesRef.current = onCodes;

  useEffect(() => {
    const env: CameraServices = devicesEnvironment().lora;
    const clock = env.clock;
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: unknown = null;
    let detecting = false;

    const stopCamera = () => {
      stream?.getTracks().forEach((track) => track.stop());
      stream = null;
      const video = videoRef.current;
      if (video) video.srcObject = null;
    };
    const finish = () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      stopCamera();
    };
    const settle = (next: QrCameraPhase) => {
      if (!stopped) setPhase(next);
    };

    void (async () => {
      const factory = env.barcodeDetector();
      const getUserMedia = env.getUserMedia();
      if (!factory || !getUserMedia) return settle('unavailable');
      let formats: string[] = [];
      try {
        formats = await factory.getSupportedFormats();
      } catch {
        formats = [];
      }
      if (stopped) return;
      if (!formats.includes('qr_code')) return settle('unavailable');
      let detector: ReturnType<typeof factory.create>;
      try {
        detector = factory.create(['qr_code']);
      } catch {
        return settle('unavailable');
      }
      try {
        stream = await getUserMedia({ video: { facingMode: 'environment' }, audio: false });
      } catch (e) {
        return settle(cameraErrorPhase(e));
      }
      if (stopped) return stopCamera();
      const video = videoRef.current;
      if (video) {
        video.srcObject = stream;
        void Promise.resolve()
          .then(() => video.play())
          .catch(() => {});
      }
      setPhase('scanning');

      const detectOnce = async (v: HTMLVideoElement) => {
        detecting = true;
        try {
          const found = await detector.detect(v);
          const texts = found.map((c) => c.rawValue).filter((t): t is string => typeof t === 'string' && t !== '');
          if (!stopped && texts.length > 0 && onCodesRef.current(texts)) finish();
        } catch {
          // A frame the detector could not read: the next one may do.
        } finally {
          detecting = false;
        }
      };
      const tick = () => {
        timer = null;
        if (stopped) return;
        timer = clock.setTimeout(tick, QR_SCAN_INTERVAL_MS);
        const v = videoRef.current;
        if (!detecting && v && v.readyState >= HAVE_CURRENT_DATA) void detectOnce(v);
      };
      timer = clock.setTimeout(tick, QR_SCAN_INTERVAL_MS);
    })();

    return finish;
  }, []);

  return { videoRef, phase };
}
