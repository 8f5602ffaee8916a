import fs from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';

import { editedRendererSource, RENDERER_EDITS, REPLACED_MODULES, packageVersionOnly, withoutControlIcons } from './mapRendererBuild';

const stylesheet = fs.readFileSync(new URL('../node_modules/maplibre-gl/dist/maplibre-gl.css', import.meta.url), 'utf8');

interface Rule {
  within: string;
  selectors: string;
  body: string;
}

/** Each style rule, with the at-rules it is inside. */
function rules(css: string, within = ''): Rule[] {
  const out: Rule[] = [];
  let at = 0;
  while (at < css.length) {
    const open = css.indexOf('{', at);
    if (open < 0) break;
    let depth = 1;
    let end = open + 1;
    for (; end < css.length && depth > 0; end++) depth += css[end] === '{' ? 1 : css[end] === '}' ? -1 : 0;
    const prelude = css.slice(at, open).trim();
    const body = css.slice(open + 1, end - 1);
    if (prelude.startsWith('@') && body.includes('{')) out.push(...rules(body, `${within}${prelude} `));
    else out.push({ within, selectors: prelude, body: body.trim() });
    at = end;
  }
  return out;
}

describe('the map stylesheet as the page ships it', () => {
  const text = (r: Rule) => `${r.within}${r.selectors}{${r.body}}`;
  const before = rules(stylesheet);
  const after = rules(withoutControlIcons(stylesheet));
  const kept = new Set(after.map(text));
  const dropped = before.filter((r) => !kept.has(text(r)));

  it('keeps every rule as it was, in its order, except control rules with an inline image', () => {
    expect(after.map(text)).toEqual(before.filter((r) => kept.has(text(r))).map(text));
    expect(dropped.length).toBeGreaterThan(0);
    for (const r of dropped) {
      expect(r.body).toMatch(/url\(\s*["']?data:/);
      for (const s of r.selectors.split(',')) expect(s).toContain('.maplibregl-ctrl');
    }
  });

  it.each([
    ['.maplibregl-map', true],
    ['.maplibregl-canvas-container.maplibregl-interactive.maplibregl-track-pointer', true],
    ['.maplibregl-marker', true],
    ['.maplibregl-popup', true],
    ['.maplibregl-boxzoom', true],
    ['.maplibregl-ctrl-top-left', true],
    ['.maplibregl-ctrl button.maplibregl-ctrl-zoom-in .maplibregl-ctrl-icon', false],
    ['a.maplibregl-ctrl-logo', false],
  ])('%s is kept: %s', (selector, kept) => {
    const has = (list: Rule[]) => list.some((r) => r.within === '' && r.selectors === selector);
    expect(has(before)).toBe(true);
    expect(has(after)).toBe(kept);
  });

  it('carries no inline image', () => {
    expect(withoutControlIcons(stylesheet)).not.toMatch(/data:/);
  });
});

describe('the map renderer as the page builds it, without what the page never asks for', () => {
  const source = (file: string) => fs.readFileSync(new URL(`../node_modules/maplibre-gl/src/${file}`, import.meta.url), 'utf8');
  /** The names a module exports as values (types are erased). */
  const valueExports = (code: string) =>
    [
      ...[...code.matchAll(/^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+(\w+)/gm)].map((m) => m[1]),
      ...[...code.matchAll(/^export\s*\{([^}]*)\}/gm)].flatMap((m) => m[1].split(',').map((n) => n.trim()).filter(Boolean)),
    ].sort();

  it.each(Object.keys(REPLACED_MODULES))('%s exports what the package module does', (file) => {
    expect(valueExports(REPLACED_MODULES[file])).toEqual(valueExports(source(file)));
  });

  it.each(Object.keys(REPLACED_MODULES))('%s imports only what exists', (file) => {
    for (const m of REPLACED_MODULES[file].matchAll(/^import\s+(type\s+)?\{([^}]*)\}\s+from\s+'(\.[^']+)'/gm)) {
      const target = path.posix.join(path.posix.dirname(file), m[3]);
      const text = source(target);
      if (m[1]) continue;
      for (const name of m[2].split(',').map((n) => n.trim()).filter(Boolean))
        expect(new RegExp(`export\\s+(?:async\\s+)?(?:function|const|let|class)\\s+${name}\\b`).test(text), `${name} in ${target}`).toBe(true);
    }
  });

  it.each(Object.keys(RENDERER_EDITS))('%s is edited where the package has the text', (file) => {
    const code = source(file);
    const edited = editedRendererSource(file, code);
    for (const { find, put } of RENDERER_EDITS[file]) {
      expect(edited).not.toContain(find);
      expect(edited).toContain(put);
    }
  });

  it('refuses a source whose text moved, naming the file', () => {
    const code = source('ui/map.ts').replace('// add terrain', '// add the terrain');
    expect(() => editedRendererSource('ui/map.ts', code)).toThrow(/maplibre-gl\/src\/ui\/map\.ts changed/);
    const twice = `${source('camera/project_camera.ts')}\n${RENDERER_EDITS['camera/project_camera.ts'][0].find}`;
    expect(() => editedRendererSource('camera/project_camera.ts', twice)).toThrow(/project_camera\.ts changed/);
  });
});

describe("the renderer's package.json as the build gives it", () => {
  const packageJson = fs.readFileSync(new URL('../node_modules/maplibre-gl/package.json', import.meta.url), 'utf8');
  const sourceDir = new URL('../node_modules/maplibre-gl/src/', import.meta.url);
  const sources = (fs.readdirSync(sourceDir, { recursive: true }) as string[]).filter(
    (f) => f.endsWith('.ts') && !/\.(?:test|bench)\.ts$/.test(f) && !f.includes('/test/'),
  );

  it('is its version alone', () => {
    expect(JSON.parse(packageVersionOnly(packageJson))).toEqual({ version: JSON.parse(packageJson).version });
    expect(() => packageVersionOnly('{"name":"maplibre-gl"}')).toThrow(/names no version/);
  });

  it('is read for nothing but its version', () => {
    let readers = 0;
    for (const file of sources) {
      const code = fs.readFileSync(new URL(file, sourceDir), 'utf8');
      for (const m of code.matchAll(/^import\s+(\w+)\s+from\s+'[./]*package\.json'/gm)) {
        readers++;
        const uses = [...code.matchAll(new RegExp(`\\b${m[1]}\\b(\\.\\w+)?`, 'g'))].slice(1);
        expect(uses.length, file).toBeGreaterThan(0);
        for (const u of uses) expect(u[1], `${file}: ${u[0]}`).toBe('.version');
      }
    }
    expect(readers).toBeGreaterThan(0);
  });
});
