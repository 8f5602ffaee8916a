// Photos are made small on the device before they are sent: at most 1200 px on the longer
// side, JPEG at quality 0.85, and refused when still above 2 MiB.

import { communityEnvironment } from '../communityEnvironment';
import type { Outcome } from '../../core/base/result';

export const PHOTO_MAX_SIDE = 1200;
export const PHOTO_QUALITY = 0.85;
export const PHOTO_MAX_BYTES = 2 * 1024 * 1024;
export const PHOTO_ACCEPT = 'image/jpeg,image/png,image/webp';
export const PHOTO_TOO_LARGE = 'That image is still too large after resizing.';
export const PHOTO_UNREADABLE = 'Could not process that image.';

/** The drawn size of a picture of width × height. */
export function resizedSize(width: number, height: number): { width: number; height: number } {
  const factor = Math.min(1, PHOTO_MAX_SIDE / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}

export type ResizeResult = Outcome<{ jpeg: Blob; width: number; height: number }>;

export async function resizePhoto(file: Blob): Promise<ResizeResult> {
  const env = communityEnvironment();
  let image;
  try {
    image = await env.decodeImage(file);
  } catch {
    return { ok: false, error: PHOTO_UNREADABLE };
  }
  try {
    const size = resizedSize(image.width, image.height);
    const jpeg = await image.encodeJpeg(size.width, size.height, PHOTO_QUALITY);
    if (!jpeg) return { ok: false, error: PHOTO_UNREADABLE };
    if (jpeg.size > PHOTO_MAX_BYTES) return { ok: false, error: PHOTO_TOO_LARGE };
    return { ok: true, jpeg, ...size };
  } catch {
    return { ok: false, error: PHOTO_UNREADABLE };
  } finally {
    image.release();
  }
}
