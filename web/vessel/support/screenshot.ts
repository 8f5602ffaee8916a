import type { Outcome } from '../../core/base/result';
// A screenshot attached to a bug report: scaled so its longer side is at most 2000 px,
// encoded as JPEG, and shrunk by a quarter per try until its decoded size fits 3 MiB
// (six tries at most). The image decoding and the drawing surface are parameters, so the
// sizing rule runs in tests without a browser.

export const SCREENSHOT_MAX_SIDE = 2000;
export const SCREENSHOT_MAX_BYTES = 3 * 1024 * 1024;
const SHRINK = 0.75;
const MAX_TRIES = 6;

export const SCREENSHOT_TEXTS = Object.freeze({
  notImage: 'That file is not an image.',
  tooLarge: 'That image is too large to attach.',
  unreadable: 'Could not read that image.',
  failed: 'Could not attach that image.',
});

/** The size within `max` on its longer side; never enlarged, never below 1 px. */
export function fitWithin(width: number, height: number, max = SCREENSHOT_MAX_SIDE): { width: number; height: number } {
  const scale = Math.min(1, max / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** The bytes a data URL's Base64 part decodes to. */
export function decodedBytes(dataUrl: string): number {
  const b64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  const padding = b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0;
  return Math.floor((b64.length * 3) / 4) - padding;
}

export interface LoadedImage {
  width: number;
  height: number;
}

export interface ScreenshotDeps<I extends LoadedImage = LoadedImage> {
  load(file: Blob): Promise<I>;
  /** Draws the image at the size and encodes it; null when there is no drawing surface. */
  encode(image: I, width: number, height: number, quality: number): string | null;
}

export type ScreenshotOutcome = Outcome<{ dataUrl: string; width: number; height: number }>;

export async function prepareScreenshot<I extends LoadedImage>(file: Blob, deps: ScreenshotDeps<I>): Promise<ScreenshotOutcome> {
  if (!file.type.startsWith('image/')) return { ok: false, error: SCREENSHOT_TEXTS.notImage };
  try {
    const image = await deps.load(file);
    let { width, height } = fitWithin(image.width, image.height);
    for (let attempt = 1; attempt <= MAX_TRIES; attempt++) {
      const dataUrl = deps.encode(image, width, height, attempt <= 2 ? 0.85 : 0.7);
      if (dataUrl === null) return { ok: false, error: SCREENSHOT_TEXTS.unreadable };
      if (decodedBytes(dataUrl) <= SCREENSHOT_MAX_BYTES) return { ok: true, dataUrl, width, height };
      width = Math.max(1, Math.round(width * SHRINK));
      height = Math.max(1, Math.round(height * SHRINK));
    }
    return { ok: false, error: SCREENSHOT_TEXTS.tooLarge };
  } catch {
    return { ok: false, error: SCREENSHOT_TEXTS.failed };
  }
}

/** The browser's image decoding and canvas. */
export function browserScreenshotDeps(): ScreenshotDeps<LoadedImage & { source: CanvasImageSource }> {
  return {
    load: async (file) => {
      const bitmap = await createImageBitmap(file);
      return { width: bitmap.width, height: bitmap.height, source: bitmap };
    },
    encode: (image, width, height, quality) => {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const ctx = canvas.getContext('2d');
      if (!ctx) return null;
      ctx.drawImage(image.source, 0, 0, width, height);
      return canvas.toDataURL('image/jpeg', quality);
    },
  };
}
