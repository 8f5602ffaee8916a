// The pairing code's QR symbol: what it encodes (the pairing link, else the bare code) and
// the symbol as one SVG path, error correction M, automatic version and mask, with the
// 4-module quiet zone inside the view box. Computed once per encoded text.

import qrcode from 'qrcode-generator';

export const QR_QUIET_ZONE = 4;

export interface QrContent {
  text: string;
  /** A link opens the app's pairing request; a bare code is typed in by hand. */
  kind: 'link' | 'code';
}

/** The trimmed link when it begins "https://", else the trimmed code in upper case; null with neither. */
export function qrContent(code: string, pairUrl: string): QrContent | null {
  const url = pairUrl.trim();
  if (url.startsWith('https://')) return { text: url, kind: 'link' };
  const bare = code.trim().toUpperCase();
  return bare === '' ? null : { text: bare, kind: 'code' };
}

export interface QrSymbol {
  /** The view box's side: the module count with the quiet zone on both sides. */
  size: number;
  /** One 1×1 square per dark module. */
  path: string;
}

const symbols = new Map<string, QrSymbol>();

export function qrSymbol(text: string): QrSymbol {
  const cached = symbols.get(text);
  if (cached) return cached;
  const qr = qrcode(0, 'M');
  qr.addData(text, 'Byte');
  qr.make();
  const count = qr.getModuleCount();
  const parts: string[] = [];
  for (let row = 0; row < count; row++) {
    for (let col = 0; col < count; col++) {
      if (qr.isDark(row, col)) parts.push(`M${col + QR_QUIET_ZONE} ${row + QR_QUIET_ZONE}h1v1h-1z`);
    }
  }
  const symbol = { size: count + 2 * QR_QUIET_ZONE, path: parts.join('') };
  symbols.set(text, symbol);
  return symbol;
}

export const QR_TEXTS = Object.freeze({
  linkLabel: 'QR code that opens a Quaybright pairing request',
  linkCaption:
    'Point a phone’s camera at this, or use Scan a code in Quaybright on Android. It opens Quaybright and asks them to confirm before any request is sent — and you still choose whether to accept.',
  codeLabel: 'QR code for this pairing code',
  codeCaption:
    'A phone’s camera app reads the code out of this square, so nobody has to spell it across a dock. They still type it into Quaybright — the app can’t scan a code itself yet.',
});
