import { defineConfig } from 'vite';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

import { mapRendererFromSource } from './mapRendererBuild';
import { pageWorkersAsEntries } from './pageWorkerBuild';

const root = fileURLToPath(new URL('.', import.meta.url));
// The native build sets QB_WEB_OUT to a folder inside its own build directory, so
// several build directories never share one output.
const outDir = process.env.QB_WEB_OUT || fileURLToPath(new URL('../build/web-dist', import.meta.url));

// The web-font services are settings of the build (the shell's content security policy
// names the same hosts); index.html reads them as %VITE_QB_WEB_FONT_STYLES% and
// %VITE_QB_WEB_FONT_FILES%.
const webFontStyles = process.env.VITE_QB_WEB_FONT_STYLES || 'https://fonts.googleapis.com';
const webFontFiles = process.env.VITE_QB_WEB_FONT_FILES || 'https://fonts.gstatic.com';

// The short commit id the page shows as its build (getBuildSha): given by the build, else
// the checkout's own, else none.
function buildSha(): string {
  if (process.env.VITE_QB_BUILD_SHA) return process.env.VITE_QB_BUILD_SHA;
  try {
    return execFileSync('git', ['rev-parse', '--short=7', 'HEAD'], { cwd: root, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  } catch {
    return '';
  }
}

// No module of the page acts when imported (stylesheets aside), and the bundler is told so.
// Without it, a module reached through a door (a subsystem's index.ts or screens.ts, which
// re-export the whole subsystem) counts as needed by whoever imports the door, used or not:
// one banner imported by the frame put every screen behind the same door into the entry,
// and each lazily loaded screen became an empty re-export. Told this, the bundler follows
// what is used, so a screen's code loads with that screen. A script of ours imported for
// its effects alone would be dropped, so tools/check-layers.mjs refuses a bare import of one.
function hasImportEffects(id: string): boolean {
  return !id.startsWith(root) || /\.css(?:$|\?)/.test(id);
}

// The page is served from the shell's embedded table, so every asset lands under a
// flat /assets/ folder with a content hash, and nothing is inlined as a script.
export default defineConfig({
  root,
  base: './',
  publicDir: 'assets/public',
  plugins: [mapRendererFromSource(), pageWorkersAsEntries(root)],
  oxc: { jsx: { runtime: 'automatic' } },
  define: {
    'import.meta.env.VITE_QB_WEB_FONT_STYLES': JSON.stringify(webFontStyles),
    'import.meta.env.VITE_QB_WEB_FONT_FILES': JSON.stringify(webFontFiles),
    'import.meta.env.VITE_QB_BUILD_SHA': JSON.stringify(buildSha()),
  },
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
    rolldownOptions: { treeshake: { moduleSideEffects: hasImportEffects } },
  },
});
