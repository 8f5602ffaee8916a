// Weighs a built page (brotli at quality 11, as the shell embeds it) and checks the goals:
// the first paint at most 250 kB, the whole page within its 600 kB budget, no map renderer in
// what the first paint loads, and no screen's own component in it.
// Usage: node weigh.mjs PAGE_DIR CHUNKS_JSON
import fs from 'node:fs';
import path from 'node:path';

import { brotli, pageFiles } from './pageFiles.mjs';

const FIRST_PAINT_GOAL_KB = 250;
const BUDGET_KB = 600;
const [pageDir, chunksFile] = process.argv.slice(2);
const top = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

const files = pageFiles(pageDir);
const size = new Map(files.map((f) => [f, brotli(path.join(pageDir, f))]));
const html = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
const named = new Set([...html.matchAll(/(?:src|href)="(?:\.?\/)?([^"?#]+\.(?:m?js|css))"/g)].map((m) => m[1]));
const kb = (n) => (n / 1000).toFixed(1);
const sum = (list) => list.reduce((a, f) => a + (size.get(f) ?? 0), 0);

const whole = sum(files);
const first = sum([...named]);
console.log(`page: ${kb(whole)} kB with brotli in ${files.length} scripts and styles (budget ${BUDGET_KB} kB)`);
console.log(`first paint: ${kb(first)} kB in ${named.size} files named by index.html (goal at most ${FIRST_PAINT_GOAL_KB} kB)`);
for (const f of [...files].sort((a, b) => size.get(b) - size.get(a)).slice(0, 8))
  console.log(`  ${kb(size.get(f)).padStart(7)} kB ${f}${named.has(f) ? ' (first paint)' : ''}`);

const misses = [];
if (first > FIRST_PAINT_GOAL_KB * 1000) misses.push(`the first paint loads ${kb(first)} kB, over ${FIRST_PAINT_GOAL_KB} kB`);
if (whole > BUDGET_KB * 1000) misses.push(`the page takes ${kb(whole)} kB, over its ${BUDGET_KB} kB budget`);

// What the first paint runs: the modules of the chunks index.html names.
const chunks = JSON.parse(fs.readFileSync(chunksFile, 'utf8'));
const firstModules = new Set(chunks.filter((c) => named.has(c.file)).flatMap((c) => c.modules));
const rel = (id) => path.relative(top, id.replace(/\?.*$/, ''));
const renderer = [...firstModules].filter((id) => id.includes('/node_modules/maplibre-gl/'));
if (renderer.length > 0) misses.push(`the first paint carries the map renderer (${rel(renderer[0])})`);

// Each screen of the registry: the modules that define the components it draws from a door.
const registry = fs.readFileSync(path.join(top, 'web/app/screenRegistry.tsx'), 'utf8');
const screenFiles = [...registry.matchAll(/import\('\.\/screens\/(\w+)'\)/g)].map((m) => `web/app/screens/${m[1]}.tsx`);
const resolveTs = (from, specifier) => {
  const base = path.resolve(path.dirname(path.join(top, from)), specifier);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`]) if (fs.existsSync(c) && fs.statSync(c).isFile()) return path.relative(top, c);
  return null;
};
// The file a door's name comes from, following re-exports.
function definedIn(file, name, seen = new Set()) {
  if (seen.has(file)) return null;
  seen.add(file);
  const text = fs.readFileSync(path.join(top, file), 'utf8');
  for (const m of text.matchAll(/export\s*\{([^}]*)\}\s*from\s*'([^']+)'/g)) {
    const names = m[1].split(',').map((p) => p.trim().split(/\s+as\s+/).pop());
    if (names.includes(name)) return definedIn(resolveTs(file, m[2]), name, seen) ?? resolveTs(file, m[2]);
  }
  for (const m of text.matchAll(/export\s*\*\s*from\s*'([^']+)'/g)) {
    const found = definedIn(resolveTs(file, m[1]), name, seen);
    if (found) return found;
  }
  return new RegExp(`export\\s+(?:function|const|class)\\s+${name}\\b`).test(text) ? file : null;
}
const firstFiles = new Set([...firstModules].map(rel));
let checked = 0;
for (const screen of screenFiles) {
  if (firstFiles.has(screen)) misses.push(`${screen} is in the first paint`);
  const text = fs.readFileSync(path.join(top, screen), 'utf8');
  for (const m of text.matchAll(/import\s*\{([^}]*)\}\s*from\s*'([^']+\/screens)'/g)) {
    const door = resolveTs(screen, m[2]);
    for (const name of m[1].split(',').map((p) => p.trim()).filter((p) => /^[A-Z]\w*$/.test(p))) {
      const file = door && definedIn(door, name);
      if (!file) continue;
      checked++;
      if (firstFiles.has(file)) misses.push(`${name} (${file}), drawn by ${screen}, is in the first paint`);
    }
  }
}
console.log(`screens: ${screenFiles.length} lazily loaded, ${checked} of the components they draw checked against the first paint`);
if (screenFiles.length === 0 || checked === 0) misses.push('no screen was found to check');

for (const m of misses) console.log(`MISSED: ${m}`);
process.exit(misses.length > 0 ? 1 : 0);
