// @vitest-environment jsdom
// The QR camera with a scripted detector and stream on a manual clock, and the sensor
// scanner dialog on it.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import type { GetUserMedia } from './loraEnvironment';
import { scriptedCamera, type ScriptedCamera } from '../testing/loraTestKit';
import { QR_SCAN_INTERVAL_MS, canScanWithCamera, useQrCamera, type UseQrCameraResult } from './useQrCamera';
import { LoraScannerDialog } from './ui/LoraScannerDialog';
import { cleanup, flush as settle, mountRoot, remount } from '../../core/base/testing/dom';
import { setDevicesEnvironment } from '../devicesEnvironment';

let clock: ManualClock;
let cam: ScriptedCamera;
let getUserMedia: ReturnType<typeof vi.fn<GetUserMedia>>;
let restore: () => void;
let host: HTMLElement;
let root: Root;
let latest: UseQrCameraResult;
let seen: string[][];
let accept: (texts: string[]) => boolean;

beforeEach(() => {
  clock = createManualClock();
  cam = scriptedCamera();
  getUserMedia = vi.fn<GetUserMedia>(async () => cam.stream);
  restore = setDevicesEnvironment({
    lora: {
      clock,
      barcodeDetector: () => cam.factory,
      getUserMedia: () => getUserMedia,
      isAndroidApp: () => true,
    },
  });
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(async () => {});
  ({ host, root } = mountRoot());
  seen = [];
  accept = () => false;
});
afterEach(() => {
  cleanup();
  restore();
  vi.restoreAllMocks();
});

function Harness() {
  latest = useQrCamera((texts) => {
    seen.push(texts);
    return accept(texts);
  });
  return <video ref={latest.videoRef} />;
}

const video = () => host.querySelector('video') as HTMLVideoElement;
const hasData = (ready = true) => Object.defineProperty(video(), 'readyState', { configurable: true, get: () => (ready ? 2 : 0) });
const tick = (n = 1) => act(async () => clock.advance(n * QR_SCAN_INTERVAL_MS));

async function mount() {
  await act(async () => root.render(<Harness />));
  await settle();
}

describe('useQrCamera', () => {
  it.each([
    { what: 'no detector', setup: () => setDevicesEnvironment({ lora: { barcodeDetector: () => null } }) },
    { what: 'a detector without QR codes', setup: () => void (cam.formats = ['ean_13']) },
    { what: 'no camera', setup: () => setDevicesEnvironment({ lora: { getUserMedia: () => null } }) },
  ])('$what → unavailable, the camera never asked', async ({ setup }) => {
    const undo = setup();
    await mount();
    expect(latest.phase).toBe('unavailable');
    expect(getUserMedia).not.toHaveBeenCalled();
    undo?.();
  });

  it.each([
    { name: 'NotAllowedError', phase: 'denied' },
    { name: 'SecurityError', phase: 'denied' },
    { name: 'NotFoundError', phase: 'unavailable' },
    { name: 'OverconstrainedError', phase: 'unavailable' },
  ])('a camera error $name → $phase', async ({ name, phase }) => {
    getUserMedia.mockRejectedValueOnce(Object.assign(new Error('no'), { name }));
    await mount();
    expect(latest.phase).toBe(phase);
  });

  it('asks for the rear camera without audio and shows it', async () => {
    await mount();
    expect(latest.phase).toBe('scanning');
    expect(getUserMedia).toHaveBeenCalledWith({ video: { facingMode: 'environment' }, audio: false });
    expect(video().srcObject).toBe(cam.stream);
  });

  it('detects every 250 ms once the video has data, one detection at a time', async () => {
    await mount();
    hasData(false);
    await tick(3);
    expect(cam.detections).toHaveLength(0);

    hasData();
    await act(async () => clock.advance(QR_SCAN_INTERVAL_MS - 1));
    expect(cam.detections).toHaveLength(0);
    await act(async () => clock.advance(1));
    expect(cam.detections).toHaveLength(1);
    // A slow detection: the ticks meanwhile start no other.
    await tick(4);
    expect(cam.detections).toHaveLength(1);
    await act(async () => cam.detections[0].resolve([]));
    await tick();
    expect(cam.detections).toHaveLength(2);
    // A failed detection is not the end of the scan.
    await act(async () => cam.detections[1].reject(new Error('blurred')));
    await tick();
    expect(cam.detections).toHaveLength(3);
    expect(seen).toEqual([]);
  });

  it('hands over the texts found, and stops the camera when one is taken', async () => {
    await mount();
    hasData();
    await tick();
    await act(async () => cam.detections[0].resolve(['https://example.com/x']));
    expect(seen).toEqual([['https://example.com/x']]);
    expect(cam.tracksStopped).toBe(0);

    accept = (texts) => texts.includes('LW:D0:taken');
    await tick();
    await act(async () => cam.detections[1].resolve(['LW:D0:taken']));
    expect(cam.tracksStopped).toBe(1);
    await tick(10);
    expect(cam.detections).toHaveLength(2);
  });

  it('stops the camera when the page leaves, even one granted after that', async () => {
    let grant!: (s: MediaStream) => void;
    getUserMedia.mockImplementationOnce(() => new Promise((r) => (grant = r)));
    await mount();
    act(() => root.unmount());
    await act(async () => grant(cam.stream));
    expect(cam.tracksStopped).toBe(1);
    root = remount();
  });
});

describe('canScanWithCamera', () => {
  it.each([
    { android: true, detector: true, camera: true, want: true },
    { android: false, detector: true, camera: true, want: false },
    { android: true, detector: false, camera: true, want: false },
    { android: true, detector: true, camera: false, want: false },
  ])('android $android, detector $detector, camera $camera → $want', ({ android, detector, camera, want }) => {
    const undo = setDevicesEnvironment({
      lora: {
        isAndroidApp: () => android,
        barcodeDetector: () => (detector ? cam.factory : null),
        getUserMedia: () => (camera ? getUserMedia : null),
      },
    });
    expect(canScanWithCamera()).toBe(want);
    undo();
  });

  it('is false with the platform’s own services where there is no detector, as in WebKitGTK', () => {
    restore();
    expect('BarcodeDetector' in globalThis).toBe(false);
    expect(canScanWithCamera()).toBe(false);
    restore = setDevicesEnvironment({ lora: {} });
  });
});

describe('the sensor scanner dialog', () => {
  let found: string[];
  async function openScanner() {
    found = [];
    await act(async () => root.render(<LoraScannerDialog onDevEui={(e) => found.push(e)} onClose={() => {}} />));
    await settle();
  }

  it('says when a code has no DevEUI, and hands back the DevEUI of a sensor’s code', async () => {
    await openScanner();
    expect(host.textContent).toContain('Point the camera at the QR code on the sensor.');
    hasData();
    await tick();
    await act(async () => cam.detections[0].resolve(['https://quaybright.example/?pair=x']));
    expect(host.textContent).toContain('That isn’t a Quaybright sensor.');
    await tick();
    await act(async () => cam.detections[1].resolve(['LW:D0:70B3D57ED0000001:A84041000181C0DE:A8400001:SSN1']));
    expect(found).toEqual(['A84041000181C0DE']);
    expect(cam.tracksStopped).toBe(1);
  });

  it.each([
    { name: 'NotAllowedError', want: 'Quaybright needs camera access to scan a QR code. You can still type the DevEUI instead.' },
    { name: 'NotReadableError', want: 'This device can’t scan a QR code. You can still type the DevEUI instead.' },
  ])('a camera that fails with $name', async ({ name, want }) => {
    getUserMedia.mockRejectedValueOnce(Object.assign(new Error('x'), { name }));
    await openScanner();
    expect(host.textContent).toContain(want);
  });
});
