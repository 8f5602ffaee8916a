import { describe, expect, it } from 'vitest';

import { SCREENSHOT_TEXTS, decodedBytes, fitWithin, prepareScreenshot, type ScreenshotDeps } from './screenshot';
import { supportPageUrl } from './supportLinks';

const image = (type = 'image/png') => new Blob(['x'], { type });

/** An encoder whose output size follows the pixel count (capped at 4 MiB), recording each try. */
function encoder(bytesPerPixel: number, w = 6000, h = 4000) {
  const tries: { width: number; height: number; quality: number }[] = [];
  const deps: ScreenshotDeps = {
    load: async () => ({ width: w, height: h }),
    encode: (_i, width, height, quality) => {
      tries.push({ width, height, quality });
      const bytes = Math.min(width * height * bytesPerPixel, 4 * 1024 * 1024);
      return 'data:image/jpeg;base64,' + 'A'.repeat(Math.ceil((bytes * 4) / 3));
    },
  };
  return { deps, tries };
}

describe('screenshots', () => {
  it.each([
    { w: 6000, h: 4000, want: { width: 2000, height: 1333 } },
    { w: 800, h: 600, want: { width: 800, height: 600 } },
    { w: 10000, h: 1, want: { width: 2000, height: 1 } },
  ])('$w × $h fits as $want', ({ w, h, want }) => expect(fitWithin(w, h)).toEqual(want));

  it('reads the decoded size of Base64 with padding', () => {
    expect(decodedBytes('data:x;base64,QUJD')).toBe(3);
    expect(decodedBytes('data:x;base64,QUI=')).toBe(2);
    expect(decodedBytes('data:x;base64,QQ==')).toBe(1);
  });

  it('attaches a 6000 × 4000 image as 2000 × 1333 on the first try when it fits', async () => {
    const { deps, tries } = encoder(0.5);
    expect(await prepareScreenshot(image(), deps)).toMatchObject({ ok: true, width: 2000, height: 1333 });
    expect(tries).toEqual([{ width: 2000, height: 1333, quality: 0.85 }]);
  });

  it('shrinks by a quarter per try, lowering the quality from the third', async () => {
    const { deps, tries } = encoder(1.6);
    const out = await prepareScreenshot(image(), deps);
    expect(out).toMatchObject({ ok: true });
    expect(tries.map((t) => [t.width, t.quality])).toEqual([
      [2000, 0.85],
      [1500, 0.85],
    ]);
  });

  it.each([
    { name: 'a file that is not an image', file: image('text/plain'), deps: encoder(0.1).deps, want: SCREENSHOT_TEXTS.notImage },
    { name: 'an image that never fits', file: image(), deps: encoder(1000).deps, want: SCREENSHOT_TEXTS.tooLarge },
    { name: 'no drawing surface', file: image(), deps: { load: async () => ({ width: 10, height: 10 }), encode: () => null }, want: SCREENSHOT_TEXTS.unreadable },
    { name: 'an undecodable file', file: image(), deps: { load: () => Promise.reject(new Error('bad')), encode: () => '' }, want: SCREENSHOT_TEXTS.failed },
  ])('$name: "$want"', async ({ file, deps, want }) => expect(await prepareScreenshot(file, deps)).toEqual({ ok: false, error: want }));

  it('gives up after six tries', async () => {
    const { deps, tries } = encoder(1000);
    await prepareScreenshot(image(), deps);
    expect(tries.map((t) => t.quality)).toEqual([0.85, 0.85, 0.7, 0.7, 0.7, 0.7]);
  });
});

describe('supportPageUrl', () => {
  it.each([
    { o: { appVersion: '1.2.0', arch: 'x86_64', base: 'https://portal.example.com/' }, want: 'https://portal.example.com/?tab=support&src=app&v=1.2.0&arch=x86_64&from=app' },
    { o: { base: 'https://portal.example.com', fromStoreApp: true }, want: 'https://portal.example.com/?tab=support&src=app' },
  ])('$want', ({ o, want }) => expect(supportPageUrl(o)).toBe(want));
});
