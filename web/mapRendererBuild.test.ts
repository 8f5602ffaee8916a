import fs from 'node:fs';
import { describe, expect, it } from 'vitest';

import { withoutControlIcons } from './mapRendererBuild';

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
