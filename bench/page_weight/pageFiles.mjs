// What a built page ships and what each file weighs with brotli (quality 11, as the shell
// embeds it): shared by the weight bench and the tool that says where the weight is.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

export const brotli = (file) =>
  zlib.brotliCompressSync(fs.readFileSync(file), { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

/** Every script and style under PAGE_DIR, relative to it. */
export function pageFiles(pageDir) {
  const files = [];
  (function walk(dir) {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.(?:m?js|css)$/.test(e.name)) files.push(path.relative(pageDir, p));
    }
  })(pageDir);
  return files;
}
