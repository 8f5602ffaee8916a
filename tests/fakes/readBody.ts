// A fake peer's request body, read whole with a size cap: a body past `maxBytes` ends the
// request and rejects with the peer's own refusal, so a runaway client cannot fill the
// test process's memory. Shared by the fake cloud and the fake hub.
import type { IncomingMessage } from 'node:http';

export function readBody(req: IncomingMessage, maxBytes: number, tooLarge: () => unknown): Promise<string> {
  return readBodyBytes(req, maxBytes, tooLarge).then((b) => b.toString('utf8'));
}

/** The body's bytes (a photo upload), with the same cap. */
export function readBodyBytes(req: IncomingMessage, maxBytes: number, tooLarge: () => unknown): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (c: Buffer) => {
      size += c.length;
      if (size > maxBytes) {
        reject(tooLarge());
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}
