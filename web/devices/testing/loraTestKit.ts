// Helpers for the LoRaWAN screen tests: the fake cloud on loopback with its clock tied to the
// page's manual clock (so relay expiry and the join poll run on one time), the page's LoRa
// calls signed as a given member, live reading documents the test sets, and a camera whose
// detector and stream the test scripts.

import { createManualClock, type ManualClock } from '../../core/base/clock';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud/index';
import { cloudAs } from '../../../tests/fakes/cloud/configTestKit';
import { type BarcodeDetectorFactory, type LoraEnvironment } from '../lora/loraEnvironment';
import { setDevicesEnvironment } from '../devicesEnvironment';

export const LORA_VID = 'v_lora00001';
export const OWNER = 'owner-lora';

export interface LoraCloud {
  cloud: FakeCloud;
  /** The clock of the current test's page (the fake reads its time from it). */
  clock(): ManualClock;
  close(): Promise<void>;
}

let currentClock: ManualClock = createManualClock(Date.now());

/** One fake cloud for a test file; its time is the time of the page under test. */
export async function startLoraCloud(): Promise<LoraCloud> {
  const cloud = await startFakeCloud({ now: () => currentClock.now() });
  return { cloud, clock: () => currentClock, close: () => cloud.close() };
}

export interface LiveDocs {
  set(path: string, doc: Record<string, unknown> | null): void;
  subscribers(path: string): number;
}

export interface LoraTestPage {
  clock: ManualClock;
  live: LiveDocs;
  /** Signs the page's calls as another member, or as nobody (null). */
  signInAs(uid: string | null): void;
  done(): void;
}

/**
 * A fresh page for one test: a new manual clock starting now, the fake cloud emptied with
 * `vehicles/<LORA_VID>` owned by OWNER, and the page's LoRa calls signed as OWNER.
 */
export function loraTestPage(lc: LoraCloud, over: Partial<LoraEnvironment> = {}): LoraTestPage {
  currentClock = createManualClock(Date.now());
  const clock = currentClock;
  lc.cloud.state.reset();
  lc.cloud.lora.reset();
  lc.cloud.setDoc(`vehicles/${LORA_VID}`, { owner: OWNER, allowedUsers: [OWNER] });

  const docs = new Map<string, Record<string, unknown> | null>();
  const listeners = new Map<string, Set<(doc: Record<string, unknown> | null) => void>>();
  const live: LiveDocs = {
    set(path, doc) {
      docs.set(path, doc);
      for (const fn of listeners.get(path) ?? []) fn(doc);
    },
    subscribers: (path) => listeners.get(path)?.size ?? 0,
  };

  let uid: string | null = OWNER;
  const restore = setDevicesEnvironment({
    lora: {
      clock,
      cloudOptions: () => (uid === null ? { ...cloudAs(lc.cloud, OWNER), getIdToken: () => null } : cloudAs(lc.cloud, uid)),
      subscribeLive(path, onDoc) {
        const set = listeners.get(path) ?? new Set();
        listeners.set(path, set);
        set.add(onDoc);
        if (docs.has(path)) onDoc(docs.get(path) ?? null);
        return () => set.delete(onDoc);
      },
      barcodeDetector: () => null,
      getUserMedia: () => null,
      isAndroidApp: () => false,
      ...over,
    },
  });
  return {
    clock,
    live,
    signInAs: (next) => {
      uid = next;
    },
    done: restore,
  };
}

export interface ScriptedCamera {
  factory: BarcodeDetectorFactory;
  formats: string[];
  /** One entry per detect call: resolve it with the codes found. */
  detections: { resolve(texts: string[]): void; reject(e: unknown): void }[];
  tracksStopped: number;
  stream: MediaStream;
}

/** A detector whose detections the test answers one by one, and a stream of one track. */
export function scriptedCamera(formats: string[] = ['qr_code', 'ean_13']): ScriptedCamera {
  const cam: ScriptedCamera = {
    formats,
    detections: [],
    tracksStopped: 0,
    stream: null as unknown as MediaStream,
    factory: {
      getSupportedFormats: async () => cam.formats,
      create: () => ({
        detect: () =>
          new Promise((resolve, reject) => {
            cam.detections.push({ resolve: (texts) => resolve(texts.map((rawValue) => ({ rawValue }))), reject });
          }),
      }),
    },
  };
  const track = { stop: () => void cam.tracksStopped++ };
  cam.stream = { getTracks: () => [track] } as unknown as MediaStream;
  return cam;
}
