// The LoRaWAN sensors' section of the devices environment (devicesEnvironment.ts): the
// clock their polls run on, the cloud call options, the vessel's live reading documents,
// and the camera with the platform's barcode detector. Tests replace parts of it.

import { systemClock, type Clock } from '../../core/base/clock';
import type { CloudCallOptions } from '../../core/cloud/cloudClient';
import { isAndroidApp } from '../../core/cloud/cloudEnvironment';
import { subscribeDoc } from '../../core/feed/index';

/** One detector of the platform's barcode detector kind. */
export interface BarcodeDetectorLike {
  detect(source: HTMLVideoElement): Promise<{ rawValue?: unknown }[]>;
}

export interface BarcodeDetectorFactory {
  getSupportedFormats(): Promise<string[]>;
  create(formats: string[]): BarcodeDetectorLike;
}

export type GetUserMedia = (constraints: MediaStreamConstraints) => Promise<MediaStream>;

export interface LoraEnvironment {
  clock: Clock;
  /** Options for the LoRa calls to the cloud (tests point them at the fake cloud). */
  cloudOptions(): CloudCallOptions;
  /** Follows one live document; the callback gets its data, or null when there is none. */
  subscribeLive(path: string, onDoc: (doc: Record<string, unknown> | null) => void): () => void;
  /** The platform's barcode detector, or null where there is none. */
  barcodeDetector(): BarcodeDetectorFactory | null;
  /** The camera, or null where the page may not ask for one. */
  getUserMedia(): GetUserMedia | null;
  /** Camera scanning is offered only in the Android app. */
  isAndroidApp(): boolean;
}

interface DetectorCtor {
  new (options: { formats: string[] }): BarcodeDetectorLike;
  getSupportedFormats?: () => Promise<string[]>;
}

function platformBarcodeDetector(): BarcodeDetectorFactory | null {
  const Ctor = (globalThis as { BarcodeDetector?: DetectorCtor }).BarcodeDetector;
  if (typeof Ctor !== 'function') return null;
  return {
    getSupportedFormats: async () => (typeof Ctor.getSupportedFormats === 'function' ? await Ctor.getSupportedFormats() : []),
    create: (formats) => new Ctor({ formats }),
  };
}

function platformGetUserMedia(): GetUserMedia | null {
  const media = (globalThis as { navigator?: { mediaDevices?: MediaDevices } }).navigator?.mediaDevices;
  return media && typeof media.getUserMedia === 'function' ? (c) => media.getUserMedia(c) : null;
}

export function platformLoraEnvironment(): LoraEnvironment {
  return {
    clock: systemClock,
    cloudOptions: () => ({}),
    subscribeLive: (path, onDoc) =>
      subscribeDoc(path, (snap) => {
        const data = snap.exists() ? snap.data() : null;
        onDoc(data && typeof data === 'object' ? (data as Record<string, unknown>) : null);
      }),
    barcodeDetector: platformBarcodeDetector,
    getUserMedia: platformGetUserMedia,
    isAndroidApp,
  };
}
