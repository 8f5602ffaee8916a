// Exits 0 when node_modules holds what package-lock.json asks for: every package the lock
// names is installed at its version (optional ones, such as other platforms' binaries, may
// be missing) and nothing else is. npm writes node_modules/.package-lock.json after every
// install, whoever ran it, so a hand-run `npm ci` counts as well as ours.
import { readFileSync } from 'node:fs';

function packages(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8')).packages ?? null;
  } catch {
    return null;
  }
}

const wanted = packages('package-lock.json');
const installed = packages('node_modules/.package-lock.json');
let current = wanted !== null && installed !== null;
if (current) {
  for (const [path, entry] of Object.entries(wanted)) {
    if (path === '') continue;
    const have = installed[path];
    if (have ? have.version !== entry.version : !entry.optional) {
      current = false;
      break;
    }
  }
  for (const path of Object.keys(installed)) if (!(path in wanted)) current = false;
}
process.exit(current ? 0 : 1);
