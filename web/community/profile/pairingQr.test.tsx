// The pairing QR image as drawn: rendered by an SVG renderer and read back by a QR decoder,
// it gives the link (or the upper-cased code) it was drawn from.

import { Resvg } from '@resvg/resvg-js';
import jsQR from 'jsqr';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';

import { QR_QUIET_ZONE, QR_TEXTS, qrContent, qrSymbol } from './pairingQr';
import { PairingQrCode } from './ui/PairingQrCode';

function decode(markup: string): string | null {
  const svg = /<svg[\s\S]*<\/svg>/.exec(markup)![0];
  const image = new Resvg(svg, { fitTo: { mode: 'width', value: 400 }, background: '#ffffff' }).render();
  const rgba = new Uint8ClampedArray(image.pixels);
  return jsQR(rgba, image.width, image.height)?.data ?? null;
}

describe('the pairing QR image', () => {
  it.each([
    { code: 'se4g', pairUrl: ' https://app.example/?pair=AbCdEfGhIjKlMnOpQrStUv ', want: 'https://app.example/?pair=AbCdEfGhIjKlMnOpQrStUv', label: QR_TEXTS.linkLabel, caption: QR_TEXTS.linkCaption },
    { code: ' se4g ', pairUrl: '', want: 'SE4G', label: QR_TEXTS.codeLabel, caption: QR_TEXTS.codeCaption },
    { code: 'se4g', pairUrl: 'http://app.example/?pair=x', want: 'SE4G', label: QR_TEXTS.codeLabel, caption: QR_TEXTS.codeCaption },
  ])('$want decodes from what is drawn', ({ code, pairUrl, want, label, caption }) => {
    const markup = renderToStaticMarkup(<PairingQrCode code={code} pairUrl={pairUrl} />);
    expect(decode(markup)).toBe(want);
    expect(markup).toContain(`aria-label="${label}"`);
    expect(markup).toContain(caption);
  });

  it('holds the quiet zone inside the view box and draws nothing without a code', () => {
    const symbol = qrSymbol('SE4G');
    // Version 1 is 21 modules; the view box adds four on each side and no dark module lies there.
    expect(symbol.size).toBe(21 + 2 * QR_QUIET_ZONE);
    const xs = [...symbol.path.matchAll(/M(\d+) (\d+)/g)].flatMap((m) => [Number(m[1]), Number(m[2])]);
    expect(Math.min(...xs)).toBe(QR_QUIET_ZONE);
    expect(Math.max(...xs)).toBe(symbol.size - QR_QUIET_ZONE - 1);
    expect(qrSymbol('SE4G')).toBe(symbol);
    expect(qrContent('  ', '')).toBeNull();
    expect(renderToStaticMarkup(<PairingQrCode code="" pairUrl="" />)).toBe('');
  });
});
