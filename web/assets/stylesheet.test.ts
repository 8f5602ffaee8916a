// Every class name a component draws with has a rule in the application stylesheet: a class
// without one renders as bare, unspaced HTML (headings on labels, buttons touching, errors
// not red) and nothing else would say so.

import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { describe, expect, it } from 'vitest';

const WEB = fileURLToPath(new URL('..', import.meta.url));

/** The expression after each `className=`: a quoted text or a braced expression. */
function classNameExpressions(source: string): string[] {
  const out: string[] = [];
  const re = /className=/g;
  for (let m = re.exec(source); m; m = re.exec(source)) {
    let i = m.index + m[0].length;
    const open = source[i];
    if (open === '"' || open === "'") {
      const end = source.indexOf(open, i + 1);
      out.push(source.slice(i, end + 1));
      continue;
    }
    if (open !== '{') continue;
    let depth = 0;
    const start = i;
    for (; i < source.length; i++) {
      if (source[i] === '{') depth++;
      else if (source[i] === '}' && --depth === 0) break;
    }
    out.push(source.slice(start, i + 1));
  }
  return out;
}

/** The class names written literally in one expression (string and template literal parts). */
function literalClasses(expression: string): string[] {
  const texts: string[] = [];
  const re = /"([^"]*)"|'([^']*)'|`([^`]*)`/g;
  for (let m = re.exec(expression); m; m = re.exec(expression)) {
    const text = m[1] ?? m[2] ?? m[3].replace(/\$\{[^}]*\}/g, ' ');
    texts.push(text);
  }
  // A template's interpolations hold more literals (`${on ? 'online' : 'offline'}`).
  for (const t of expression.matchAll(/\$\{([^}]*)\}/g)) texts.push(...literalClasses(t[1]));
  return texts.flatMap((t) => t.split(/\s+/)).filter((c) => /^[A-Za-z_-][\w-]*$/.test(c));
}

function classesUsedIn(source: string): string[] {
  return [...new Set(classNameExpressions(source).flatMap(literalClasses))];
}

/** Every class named in a selector of the stylesheet (declarations, comments and urls aside). */
function classesWithRules(css: string): Set<string> {
  const text = css
    .replace(/\/\*[\s\S]*?\*\//g, ' ')
    .replace(/url\((?:"[^"]*"|'[^']*'|[^)]*)\)/g, ' ')
    .replace(/"[^"]*"|'[^']*'/g, ' ');
  const classes = new Set<string>();
  let prelude = '';
  for (const ch of text) {
    if (ch === '{') {
      for (const m of prelude.matchAll(/\.(-?[A-Za-z_][\w-]*)/g)) classes.add(m[1]);
      prelude = '';
    } else if (ch === '}' || ch === ';') {
      prelude = '';
    } else {
      prelude += ch;
    }
  }
  return classes;
}

function tsxFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return e.name === 'node_modules' || e.name === 'testing' ? [] : tsxFiles(path);
    return e.name.endsWith('.tsx') && !e.name.endsWith('.test.tsx') ? [path] : [];
  });
}

describe('reading class names', () => {
  it.each([
    { src: '<p className="note">', want: ['note'] },
    { src: '<div className="glass-card quiet-mode">', want: ['glass-card', 'quiet-mode'] },
    { src: "<b className={chosen ? 'btn-primary' : 'btn-secondary'}>", want: ['btn-primary', 'btn-secondary'] },
    { src: '<i className={`status-dot ${on ? "online" : "offline"}`}>', want: ['status-dot', 'online', 'offline'] },
    { src: '<a className={active === t ? "active" : undefined} style={{ x: 1 }}>', want: ['active'] },
    { src: '<a className={cls}>', want: [] },
  ])('$src', ({ src, want }) => expect(classesUsedIn(src)).toEqual(want));

  it('takes selectors only, nested in at-rules too', () => {
    const css = `
      /* .commented { } */
      .a:hover, .b > .c::before { color: red; margin: 0.5rem; }
      @media (max-width: 900px) { .d.e { background: url("data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'%3E"); } }
      .f [role='alert'] { font-size: 1.2rem; }
      @keyframes k { 0% { opacity: 1 } }`;
    expect([...classesWithRules(css)].sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
  });
});

describe('the application stylesheet', () => {
  it('has a rule for every class a component uses', () => {
    const ruled = classesWithRules(readFileSync(join(WEB, 'assets', 'index.css'), 'utf8'));
    const files = tsxFiles(WEB);
    expect(files.length).toBeGreaterThan(10);
    const missing: string[] = [];
    let used = 0;
    for (const file of files) {
      for (const c of classesUsedIn(readFileSync(file, 'utf8'))) {
        used++;
        if (!ruled.has(c)) missing.push(`${c} (${relative(WEB, file)})`);
      }
    }
    expect(used).toBeGreaterThan(20);
    expect(missing).toEqual([]);
  });
});
