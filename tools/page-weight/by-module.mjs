// Prints a built page's weight with brotli: each file, then by package and by source module.
// A chunk's compressed bytes are shared among its modules in proportion to each module's
// length in the chunk before minifying, so a module's figure is its part of the chunk it is
// in, not what it would cost alone.
// Usage: node by-module.mjs PAGE_DIR CHUNKS_JSON [HOW_MANY_MODULES]
import fs from 'node:fs';
import path from 'node:path';

import { brotli, pageFiles } from '../../bench/page_weight/pageFiles.mjs';

const [pageDir, chunksFile, howMany = '40'] = process.argv.slice(2);
const top = `${path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')}/`;
const kb = (n) => (n / 1000).toFixed(1).padStart(7);

const chunks = new Map(JSON.parse(fs.readFileSync(chunksFile, 'utf8')).map((c) => [c.file, c]));
const html = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
const files = pageFiles(pageDir);

const byModule = new Map();
const add = (key, n) => byModule.set(key, (byModule.get(key) ?? 0) + n);
let whole = 0;
let first = 0;
const rows = [];
for (const file of files) {
  const size = brotli(path.join(pageDir, file));
  const firstPaint = html.includes(`${file}"`);
  whole += size;
  if (firstPaint) first += size;
  rows.push([size, `${file}${firstPaint ? ' (first paint)' : ''}`]);
  const chunk = chunks.get(file);
  const lengths = Object.entries(chunk?.sizes ?? {});
  const total = lengths.reduce((a, [, n]) => a + n, 0);
  if (total === 0) add(file.endsWith('.css') ? `(stylesheet) ${file}` : `(unattributed) ${file}`, size);
  for (const [id, n] of lengths) add(id.replace(/\?.*$/, '').replace(top, ''), (size * n) / total);
}
const packageOf = (id) => {
  const m = /node_modules\/((?:@[^/]+\/)?[^/]+)/.exec(id);
  return m ? m[1] : id.startsWith('(') ? id : id.split('/').slice(0, 3).join('/');
};
const byPackage = new Map();
for (const [id, n] of byModule) byPackage.set(packageOf(id), (byPackage.get(packageOf(id)) ?? 0) + n);
const sorted = (m) => [...m].sort((a, b) => b[1] - a[1]);

console.log(`page: ${kb(whole).trim()} kB with brotli in ${files.length} scripts and styles; first paint ${kb(first).trim()} kB`);
console.log('\nby file');
for (const [n, name] of rows.sort((a, b) => b[0] - a[0])) console.log(`${kb(n)} kB ${name}`);
console.log('\nby package or folder');
for (const [name, n] of sorted(byPackage).slice(0, Number(howMany))) console.log(`${kb(n)} kB ${name}`);
console.log('\nby module');
for (const [name, n] of sorted(byModule).slice(0, Number(howMany))) console.log(`${kb(n)} kB ${name}`);
