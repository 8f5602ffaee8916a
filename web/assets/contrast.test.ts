// Text against what it is drawn on, read from the stylesheet itself: each row names the rule
// that gives the text its colour and the rules whose backgrounds lie under it, top first.
// Translucent backgrounds and `opacity` are blended onto what is underneath; a gradient is
// checked at each of its colours. Body text needs 4.5:1.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { describe, expect, it } from 'vitest';

const css = readFileSync(join(__dirname, 'index.css'), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

/** Declarations by selector, in source order (rules inside media queries count as well). */
const rules = new Map<string, Map<string, string>>();
for (const m of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
  const decls = new Map<string, string>();
  for (const d of m[2].split(';')) {
    const i = d.indexOf(':');
    if (i > 0) decls.set(d.slice(0, i).trim(), d.slice(i + 1).trim());
  }
  for (const sel of m[1].split(',').map((s) => s.trim().replace(/\s+/g, ' '))) {
    const prev = rules.get(sel) ?? new Map<string, string>();
    for (const [k, v] of decls) prev.set(k, v);
    rules.set(sel, prev);
  }
}

/** The value from the first of `selectors` (most specific first, "a | b") that sets `prop`. */
function decl(selectors: string, prop: string): string {
  for (const sel of selectors.split('|').map((x) => x.trim())) {
    const v = rules.get(sel)?.get(prop);
    if (v !== undefined) return resolve(v);
  }
  throw new Error(`${selectors} sets no ${prop}`);
}

function resolve(value: string): string {
  return value.replace(/var\((--[\w-]+)(?:,\s*([^)]+))?\)/g, (_, name: string, fallback?: string) => {
    const v = rules.get(':root')?.get(name) ?? fallback;
    if (v === undefined) throw new Error(`no token ${name}`);
    return resolve(v);
  });
}

type Rgba = [number, number, number, number];

function colours(value: string): Rgba[] {
  const out: Rgba[] = [];
  for (const m of value.matchAll(/#([0-9a-f]{3,8})\b|rgba?\(([^)]+)\)/gi)) {
    if (m[1]) {
      const h = m[1].length <= 4 ? [...m[1]].map((c) => c + c).join('') : m[1];
      out.push([parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16), h.length === 8 ? parseInt(h.slice(6, 8), 16) / 255 : 1]);
    } else {
      const p = m[2].split(',').map((x) => Number(x.trim()));
      out.push([p[0], p[1], p[2], p[3] ?? 1]);
    }
  }
  if (out.length === 0) throw new Error(`no colour in ${value}`);
  return out;
}

const over = (top: Rgba, under: Rgba): Rgba => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1) as Rgba;

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

const ratio = (a: Rgba, b: Rgba): number => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};

interface Row {
  what: string;
  /** [selector, property] giving the text colour (a token is read as [':root', '--name']). */
  text: [string, string];
  /** A rule whose `opacity` multiplies the text's alpha. */
  opacityOf?: string;
  /** Selectors whose `background` lies under the text, top first; the last one is opaque.
   * Like the text, a layer may name more specific rules before the general one ("a | b"). */
  under: string[];
}

/** Every colour the text can sit on: each stop of each layer, blended down to the opaque base. */
function backdrops(under: readonly string[]): Rgba[] {
  const [top, ...rest] = under.map((sel) => colours(decl(sel, 'background')));
  if (rest.length === 0) return top;
  const below = backdrops(under.slice(1));
  return top.flatMap((c) => below.map((b) => over(c, b)));
}

function worstRatio(row: Row): number {
  const [fg] = colours(decl(...row.text));
  const alpha = row.opacityOf ? Number(decl(row.opacityOf, 'opacity')) : 1;
  return Math.min(...backdrops(row.under).map((bg) => ratio(over([fg[0], fg[1], fg[2], fg[3] * alpha], bg), bg)));
}

const DARK = ['.watch-panel', '.watch-screen'];
const WATCH_BUTTON = '.watch-screen .btn-secondary | .btn-secondary';

describe('text is readable on what it is drawn on', () => {
  it.each<Row>([
    { what: 'primary text on a card', text: [':root', '--text-primary'], under: ['.glass-card'] },
    { what: 'secondary text on a card', text: [':root', '--text-secondary'], under: ['.glass-card'] },
    { what: 'muted text on a card', text: [':root', '--text-muted'], under: ['.glass-card'] },
    { what: 'muted text on the page', text: [':root', '--text-muted'], under: ['body'] },
    { what: 'a primary button', text: ['.btn-primary', 'color'], under: ['.btn-primary', '.glass-card'] },
    { what: 'a secondary button on a card', text: ['.btn-secondary', 'color'], under: ['.btn-secondary', '.glass-card'] },
    { what: 'watch screen text on its panel', text: ['.watch-screen', 'color'], under: DARK },
    { what: 'a watch note', text: ['.watch-screen', 'color'], opacityOf: '.watch-note', under: DARK },
    { what: 'a watch label', text: ['.watch-screen', 'color'], opacityOf: '.watch-label', under: DARK },
    { what: 'a watch warning', text: ['.watch-warning', 'color'], under: DARK },
    { what: 'Adjust rings / Re-drop here / Turn off', text: [WATCH_BUTTON, 'color'], under: [WATCH_BUTTON, ...DARK] },
    { what: 'Disarm', text: [`.watch-screen .btn-secondary.danger | ${WATCH_BUTTON}`, 'color'], under: [`.watch-screen .btn-secondary.danger | ${WATCH_BUTTON}`, ...DARK] },
    { what: 'a primary button on the watch panel', text: ['.btn-primary', 'color'], under: ['.btn-primary', ...DARK] },
    { what: 'the Quiet Mode banner', text: ['.quiet-banner', 'color'], under: ['.quiet-banner', 'body'] },
    { what: 'the Quiet Mode banner’s buttons', text: ['.quiet-banner .btn-secondary | .btn-secondary', 'color'], under: ['.quiet-banner .btn-secondary | .btn-secondary', '.quiet-banner', 'body'] },
  ])('$what', (row) => expect(worstRatio(row)).toBeGreaterThanOrEqual(4.5));
});
