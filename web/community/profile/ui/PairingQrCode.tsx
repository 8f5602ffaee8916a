// The pairing code as a QR image with its caption.

import { useMemo } from 'react';

import { QR_TEXTS, qrContent, qrSymbol } from '../pairingQr';

export interface PairingQrCodeProps {
  code: string;
  pairUrl: string;
  size?: number;
}

export function PairingQrCode({ code, pairUrl, size = 132 }: PairingQrCodeProps) {
  const content = qrContent(code, pairUrl);
  const symbol = useMemo(() => (content ? qrSymbol(content.text) : null), [content?.text]);
  if (!content || !symbol) return null;
  const link = content.kind === 'link';
  return (
    <figure className="pairing-qr">
      <svg
        xmlns="http://www.w3.org/2000/svg"
        role="img"
        aria-label={link ? QR_TEXTS.linkLabel : QR_TEXTS.codeLabel}
        width={size}
        height={size}
        viewBox={`0 0 ${symbol.size} ${symbol.size}`}
        shapeRendering="crispEdges"
        style={{ borderRadius: 8 }}
      >
        <rect width={symbol.size} height={symbol.size} fill="#fff" />
        <path d={symbol.path} fill="#000" />
      </svg>
      <figcaption className="note">{link ? QR_TEXTS.linkCaption : QR_TEXTS.codeCaption}</figcaption>
    </figure>
  );
}
