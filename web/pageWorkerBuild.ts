// The page's own workers as entries of the page's build. A worker started as
// `new Worker(new URL('./someWorker.ts', import.meta.url))` is bundled on its own, with its own
// copy of every module it imports: the route planner's worker carried the whole grid, water
// model and route search a second time, since the planner imports them too (it runs the work
// on its own thread where no worker starts). Imported instead as `./someWorker.ts?url`, the
// build makes the file a module entry of the same build and the import its file's address, so
// what the worker shares with the screen that starts it lands once, in a chunk both import; the
// worker is then started as a module worker from the page's origin. Outside the build (type
// checks, unit tests) the import is Vite's plain file address.
import path from 'node:path';
import type { Plugin } from 'vite';

const PREFIX = '\0qb-page-worker:';

/** `root`: the page's source folder; only workers inside it are taken in. */
export function pageWorkersAsEntries(root: string): Plugin {
  return {
    name: 'qb-page-workers-as-entries',
    apply: 'build',
    enforce: 'pre',
    resolveId(id, importer) {
      const m = /^(\.{1,2}\/.*Worker\.ts)\?url$/.exec(id);
      if (!m || !importer) return null;
      const file = path.resolve(path.dirname(importer), m[1]);
      return file.startsWith(root) ? PREFIX + file : null;
    },
    load(id) {
      if (!id.startsWith(PREFIX)) return null;
      const file = id.slice(PREFIX.length);
      const ref = this.emitFile({ type: 'chunk', id: file, name: path.basename(file, '.ts') });
      return `export default import.meta.ROLLUP_FILE_URL_${ref};`;
    },
  };
}
