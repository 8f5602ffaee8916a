#!/usr/bin/env node
// The page's floor map and the native include rules, checked on every test run.
//
//   node tools/check-layers.mjs [ROOT]
//
// Prints one line per violation (file:line, rule, what was imported) and exits 1 when there
// is any. The tables below are the whole map; a change of layering is a change here, where
// review sees it.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

/**
 * The page's floors, bottom up. A file may import its own folder and the floors below its
 * own; a folder on the same floor is a neighbour, not a floor below.
 */
export const FLOORS = [
  { floor: 0, folders: ['web/shell'] },
  { floor: 1, folders: ['web/core'] },
  { floor: 2, folders: ['web/hub'] },
  { floor: 3, folders: ['web/devices'] },
  { floor: 4, folders: ['web/routers'] },
  { floor: 5, folders: ['web/navigation'] },
  { floor: 6, folders: ['web/community'] },
  { floor: 7, folders: ['web/vessel'] },
  { floor: 8, folders: ['web/app'] },
];

/**
 * The rooms of web/core, bottom up. Inside core a room imports only rooms of a lower rank
 * (and itself); rooms of one rank do not import each other.
 */
export const CORE_ROOMS = [
  { rank: 0, rooms: ['base', 'diagnostics'] },
  { rank: 1, rooms: ['cloud', 'updates'] },
  { rank: 2, rooms: ['store'] },
  { rank: 3, rooms: ['feed'] },
  { rank: 4, rooms: ['configSync'] },
  { rank: 5, rooms: ['signin'] },
  { rank: 6, rooms: ['alarm', 'account', 'members', 'views', 'vesselMenu'] },
  { rank: 7, rooms: ['alerts'] },
];

/**
 * The rooms of each subsystem, bottom up, ranked as core's are: a room is a folder directly
 * under the subsystem, and '.' its loose files. A room imports only rooms of a lower rank (and
 * itself), and no file imports its own subsystem's doors (the doors import the rooms). Tests
 * and `testing/` kits may reach any room of their subsystem. The `seam` is the subsystem's one
 * environment: every room reads it, and it builds each room's section from that room's own
 * `…Environment.ts`, so it stands beside the ranking; from a room it imports only such a
 * section file, or types.
 */
export const SUBSYSTEM_ROOMS = [
  { subsystem: 'web/hub', seam: 'hubEnvironment.ts', ranks: [['.'], ['ui']] },
  { subsystem: 'web/devices', seam: 'devicesEnvironment.ts', ranks: [['shared'], ['shelly'], ['lora', 'valves'], ['health'], ['settings']] },
  {
    subsystem: 'web/routers',
    seam: 'routersEnvironment.ts',
    ranks: [['drivers'], ['.', 'lockdown'], ['osInstall', 'status', 'wizard'], ['ui'], ['panel']],
  },
  {
    subsystem: 'web/navigation',
    seam: 'navigationEnvironment.ts',
    ranks: [['.', 'position', 'route'], ['depthCheck', 'hubGps', 'map', 'modes'], ['gpsScreens', 'planner'], ['watchScreens'], ['voyages'], ['sharing']],
  },
  {
    subsystem: 'web/community',
    seam: 'communityEnvironment.ts',
    ranks: [['api', 'base', 'ui'], ['friends', 'stays'], ['safety'], ['profile', 'services'], ['chats', 'port', 'sharedWithMe'], ['place'], ['social']],
  },
  { subsystem: 'web/vessel', ranks: [['.', 'account', 'simulator', 'support'], ['settings', 'systems']] },
];
/** What the seam may import from a room besides types. */
export const SECTION_FILE = /Environment\.tsx?$/;

/**
 * Subsystems are entered from outside only through their doors; tests (and test kits) may
 * also use another subsystem's `testing/` kits.
 */
export const SUBSYSTEMS = ['web/hub', 'web/devices', 'web/routers', 'web/navigation', 'web/vessel', 'web/community'];
export const DOORS = ['index.ts', 'screens.ts'];

/** Packages only some folders may import (the package and every path inside it). */
export const PACKAGE_RULES = [
  { pkg: 'maplibre-gl', only: ['web/navigation/map'], except: [] },
  { pkg: 'firebase', only: ['web/core/cloud', 'web/core/signin', 'web/core/account', 'web/app'], except: [] },
];

/** Seams are installed and slots filled only by the composition root (and by tests). */
export const SEAM_CALL = /\b(?:install[A-Z]\w*|register[A-Z]\w*|set[A-Z]\w*Source)\s*(?:<[^>()]*>)?\s*\(/g;
export const SEAM_CALLERS = ['web/app'];

/**
 * What a lower floor must call on a higher one it declares in its needs.ts, and nowhere
 * else: a function or binding named install…, fill… or register… is defined only in a
 * needs.ts (or in a test, or by the composition root, which provides the needs). Only what
 * a module exports can be a seam; a local `installId` is a word, not one.
 */
export const SEAM_DEFINITION = /(?<![\w$.])export\s+(?:async\s+)?(?:function\s*\*?\s*|(?:const|let|var)\s+)((?:install|fill|register)[A-Z][\w$]*)\b/g;
export const NEEDS_FILE = 'needs.ts';
export const COMPOSITION_ROOT = 'web/app/compose.ts';
/** Names of that shape that say an operation of their own, not a seam. */
export const NOT_SEAMS = [
  { file: 'web/core/alerts/push.ts', name: 'registerPushDevice', why: 'registers this device with the push service' },
  { file: 'web/navigation/route/grid.ts', name: 'fillRings', why: 'rasterises polygons into the routing grid' },
];

/**
 * The page's needs, provided whole by the composition root as one object literal typed
 * `PageNeeds`, keyed by the folder under web/ that holds each set (`'core/alarm'`,
 * `navigation`). Each need comes from a floor above its holder (inside core, from a room
 * above it): what a floor at or below could give, the holder imports instead.
 */
export const PAGE_NEEDS_LITERAL = /:\s*PageNeeds\s*=\s*\{/;

/**
 * Every component a subsystem's screens.ts door exports is drawn (in JSX, or handed on as a
 * component) somewhere in product code, not counting the doors and tests; a component
 * nothing draws is a screen nobody reaches.
 */
export const SCREENS_DOOR = 'screens.ts';
export const COMPONENT_NAME = /^[A-Z][a-z0-9]\w*$/;

/**
 * Sentences product code never shows a person. A piece that "is not available yet" is a
 * screen nothing reaches: it is drawn where it belongs or left out, not promised. Comments
 * may name the words; strings, templates and JSX text may not. (A preview card's pill "Not
 * available yet" is a label of a feature to come, not a placeholder, and is not matched.)
 */
export const PLACEHOLDER_TEXTS = [/\bis not available yet\b/gi];
export const PLACEHOLDERS_CHECKED = true;

/**
 * What native folders may include. `pattern` is matched against the included name (with its
 * quotes or angle brackets); only files under the folders in `only` may include it.
 */
export const INCLUDE_RULES = [
  { what: 'GTK and WebKit', pattern: /^<(?:gtk|gdk|webkit2|webkit|JavaScriptCore|jsc)\//, only: ['src/shell'] },
  { what: 'the shell', pattern: /^"shell\//, only: ['src/shell'] },
  { what: 'the command table', pattern: /^"commands\//, only: ['src/commands', 'src/shell'] },
];
/** Folders whose files include nothing of ours but their own folder. */
export const HEADLESS_ONLY_OWN = [{ folder: 'src/core', own: /^"core\// }];

const WEB_EXT = /\.(?:ts|tsx|mts)$/;
const NATIVE_EXT = /\.(?:hpp|cpp|h|cc)$/;

function walk(dir, test, out = []) {
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name === 'node_modules' || e.name.startsWith('.')) continue;
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, test, out);
    else if (test.test(e.name)) out.push(p);
  }
  return out;
}

const posix = (p) => p.split(path.sep).join('/');
const under = (file, folder) => file === folder || file.startsWith(folder + '/');

/**
 * The text with comments blanked out (and, with `blankStrings`, the insides of every string),
 * keeping line breaks and offsets; template literals are blanked unless `keepTemplates`.
 */
export function stripComments(text, blankStrings = false, keepTemplates = false) {
  let out = '';
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    const n = text[i + 1];
    if (c === '/' && n === '/') {
      while (i < text.length && text[i] !== '\n') (out += ' '), i++;
    } else if (c === '/' && n === '*') {
      while (i < text.length && !(text[i] === '*' && text[i + 1] === '/')) (out += text[i] === '\n' ? '\n' : ' '), i++;
      out += '  ';
      i += 2;
    } else if (c === "'" || c === '"' || c === '`') {
      out += c;
      i++;
      // A quote or a text never runs past its line (a regular expression holding a quote
      // then costs at most the rest of that line).
      while (i < text.length && text[i] !== c && (c === '`' || text[i] !== '\n')) {
        if (text[i] === '\\') (out += '  '), (i += 2);
        else (out += text[i] === '\n' ? '\n' : (c === '`' && !keepTemplates) || blankStrings ? ' ' : text[i]), i++;
      }
      if (text[i] === c) (out += c), i++;
    } else (out += c), i++;
  }
  return out;
}

const IMPORT_RE =
  /(?<![\w$.])(?:import|export)\s+(?:type\s+)?(?:[\w$*{}\s,]+?\s+from\s+)?['"]([^'"]+)['"]|(?<![\w$.])import\s*\(\s*['"]([^'"]+)['"]\s*\)|\bvi\.(?:mock|doMock)\(\s*['"]([^'"]+)['"]/g;

/** An import that names nothing: `import './x'` (or `import {} from './x'`). */
const BARE_IMPORT = /^import\s*(?:\{\s*\}\s*from\s*)?['"]/;

/**
 * The build treats every module of ours as acting on nothing when imported, stylesheets aside
 * (web/vite.config.ts): a script of ours imported for its effects alone is dropped without a
 * word. So product code imports a script of ours only for what it exports.
 */
export const EFFECT_IMPORTS_ALLOWED = /\.css(?:[?#]|$)/;

/** Every module specifier a file names, with its line and whether it names nothing. */
export function importsOf(text) {
  const code = stripComments(text);
  const out = [];
  for (const m of code.matchAll(IMPORT_RE)) {
    const specifier = m[1] ?? m[2] ?? m[3];
    out.push({
      specifier,
      line: code.slice(0, m.index).split('\n').length,
      typeOnly: /^(?:import|export)\s+type\b/.test(m[0]),
      bare: BARE_IMPORT.test(m[0]),
    });
  }
  return out;
}

function resolveRelative(root, fromFile, specifier) {
  const base = path.resolve(path.dirname(path.join(root, fromFile)), specifier);
  for (const c of [base, `${base}.ts`, `${base}.tsx`, `${base}.mts`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (fs.existsSync(c) && fs.statSync(c).isFile()) return posix(path.relative(root, c));
  }
  return posix(path.relative(root, base));
}

function floorOf(file) {
  for (const f of FLOORS) for (const folder of f.folders) if (under(file, folder)) return { floor: f.floor, folder };
  return null;
}

function coreRoomOf(file) {
  const m = /^web\/core\/([^/]+)\//.exec(file);
  if (!m) return null;
  const entry = CORE_ROOMS.find((r) => r.rooms.includes(m[1]));
  return { room: m[1], rank: entry ? entry.rank : null };
}

/** The subsystem a file is in, with its table entry and room ('.' for its loose files). */
function subsystemRoomOf(file, table) {
  const entry = table.find((e) => under(file, e.subsystem));
  if (!entry) return null;
  const inside = file.slice(entry.subsystem.length + 1);
  const slash = inside.indexOf('/');
  const room = slash < 0 ? '.' : inside.slice(0, slash);
  const rank = entry.ranks.findIndex((rooms) => rooms.includes(room));
  return { entry, inside, room, rank: rank < 0 ? null : rank, door: DOORS.includes(inside), seam: inside === entry.seam };
}

const isTestFile = (file) => /\.test\.[cm]?[jt]sx?$/.test(file) || /\/testing\//.test(file);

function checkWebFile(root, file, text, report, options) {
  const from = floorOf(file);
  const fromRoom = coreRoomOf(file);
  const test = isTestFile(file);
  if (fromRoom && fromRoom.rank === null) report(file, 1, 'core room', `web/core/${fromRoom.room} is not in the table of core rooms`);
  if (/^web\/core\/[^/]+$/.test(file)) report(file, 1, 'core room', 'files in web/core live in a room');
  const fromSub = subsystemRoomOf(file, options.rooms);
  if (fromSub && fromSub.rank === null && !fromSub.door && !fromSub.seam && fromSub.room !== 'testing') {
    report(file, 1, 'room', `${fromSub.entry.subsystem}/${fromSub.room} is not in the table of its subsystem's rooms`);
  }

  for (const { specifier, line, typeOnly, bare } of importsOf(text)) {
    if (bare && !test && specifier.startsWith('.') && !EFFECT_IMPORTS_ALLOWED.test(specifier)) {
      report(file, line, 'effects', `${specifier}: imported for its effects alone, which the build drops; import what it exports and call it`);
    }
    if (!specifier.startsWith('.')) {
      for (const rule of PACKAGE_RULES) {
        if (specifier !== rule.pkg && !specifier.startsWith(rule.pkg + '/')) continue;
        if (rule.only.some((f) => under(file, f))) continue;
        if (rule.except.some((e) => e.file === file && e.specifier === specifier)) continue;
        report(file, line, 'package', `${specifier} only in ${rule.only.join(', ')}`);
      }
      continue;
    }
    const target = resolveRelative(root, file, specifier);
    if (!target.startsWith('web/')) continue;
    const to = floorOf(target);
    if (from && to && from.folder !== to.folder) {
      if (to.floor > from.floor) report(file, line, 'floor', `${specifier}: floor ${from.floor} (${from.folder}) imports floor ${to.floor} (${to.folder})`);
      else if (to.floor === from.floor) report(file, line, 'floor', `${specifier}: ${from.folder} imports its neighbour ${to.folder}`);
    }
    const toRoom = coreRoomOf(target);
    if (fromRoom && toRoom && fromRoom.room !== toRoom.room && fromRoom.rank !== null && toRoom.rank !== null) {
      if (toRoom.rank >= fromRoom.rank) report(file, line, 'core room', `${specifier}: core/${fromRoom.room} imports core/${toRoom.room}, which is not below it`);
    }
    const toSub = subsystemRoomOf(target, options.rooms);
    if (fromSub && toSub && fromSub.entry === toSub.entry) checkRoomImport(file, line, specifier, typeOnly, fromSub, toSub, test, report);
    const sub = SUBSYSTEMS.find((s) => under(target, s));
    if (sub && !under(file, sub)) {
      const inside = target.slice(sub.length + 1);
      const throughDoor = DOORS.includes(inside);
      const testKit = test && inside.startsWith('testing/');
      if (!throughDoor && !testKit) report(file, line, 'door', `${specifier}: ${sub} is entered through ${DOORS.join(' or ')}`);
    }
  }

  if (!test && !SEAM_CALLERS.some((f) => under(file, f))) {
    const code = stripComments(text, true);
    for (const m of code.matchAll(SEAM_CALL)) {
      if (isDeclaration(code, m.index, m.index + m[0].length)) continue;
      const name = m[0].replace(/[\s(<].*$/s, '');
      report(file, code.slice(0, m.index).split('\n').length, 'seam', `${name}(…) is called only by the composition root`);
    }
  }

  if (!test && file !== COMPOSITION_ROOT && path.posix.basename(file) !== NEEDS_FILE) {
    const code = stripComments(text, true);
    for (const m of code.matchAll(SEAM_DEFINITION)) {
      if (NOT_SEAMS.some((n) => n.file === file && n.name === m[1])) continue;
      report(file, code.slice(0, m.index).split('\n').length, 'needs', `${m[1]}: what a floor must call on a higher one is declared in its ${NEEDS_FILE}`);
    }
  }

  if (!test && options.placeholders) {
    const shown = stripComments(text, false, true);
    for (const pattern of PLACEHOLDER_TEXTS) {
      for (const m of shown.matchAll(pattern)) {
        report(file, shown.slice(0, m.index).split('\n').length, 'placeholder', `"${m[0]}": draw the piece where it belongs, or leave it out`);
      }
    }
  }
}

/** One import between two files of a subsystem, against its doors, its seam and its ranking. */
function checkRoomImport(file, line, specifier, typeOnly, from, to, test, report) {
  const sub = from.entry.subsystem;
  if (to.door) {
    if (!from.door) report(file, line, 'room', `${specifier}: a file of ${sub} imports its neighbours' files, not its own door ${to.inside}`);
    return;
  }
  if (test || from.room === 'testing' || to.room === 'testing' || from.door || to.seam) return;
  if (from.seam) {
    if (to.room !== '.' && !typeOnly && !SECTION_FILE.test(to.inside)) {
      report(file, line, 'room', `${specifier}: the seam takes from ${sub}/${to.room} only its section file or types`);
    }
    return;
  }
  if (from.room === to.room || from.rank === null || to.rank === null) return;
  if (to.rank >= from.rank) report(file, line, 'room', `${specifier}: ${sub}/${from.room} imports ${sub}/${to.room}, which is not below it`);
}

/**
 * Whether the name at `start`, whose parenthesis opens at `open - 1`, is declared rather than
 * called: after `function`, or as a method or member type (it starts a member and its closing
 * parenthesis is followed by `:` or `{`).
 */
function isDeclaration(code, start, open) {
  const before = code.slice(0, start).replace(/(?:\b(?:async|static|public|private|protected|readonly|get|set)\s+)*$/, '').trimEnd();
  if (/\bfunction\s*\*?$/.test(before)) return true;
  if (before !== '' && !/[{};,]$/.test(before)) return false;
  let depth = 1;
  let i = open;
  for (; i < code.length && depth > 0; i++) {
    if (code[i] === '(') depth++;
    else if (code[i] === ')') depth--;
  }
  const after = code.slice(i).match(/^\s*(.)/s);
  return after !== null && (after[1] === ':' || after[1] === '{');
}

function checkNativeFile(file, text, report) {
  const code = stripComments(text.replace(/#include\s*([<"][^>"\n]+[>"])/g, (_, n) => `#include ${n.replace(/"/g, '\u0001')}`));
  const lines = code.split('\n');
  lines.forEach((l, idx) => {
    const m = /^\s*#\s*include\s*([<\u0001][^>\u0001]+[>\u0001])/.exec(l);
    if (!m) return;
    const name = m[1].replace(/\u0001/g, '"');
    for (const rule of INCLUDE_RULES) {
      if (rule.pattern.test(name) && !rule.only.some((f) => under(file, f))) {
        report(file, idx + 1, 'include', `${name}: ${rule.what} only in ${rule.only.join(', ')}`);
      }
    }
    for (const h of HEADLESS_ONLY_OWN) {
      if (under(file, h.folder) && name.startsWith('"') && !h.own.test(name)) {
        report(file, idx + 1, 'include', `${name}: ${h.folder} includes nothing of ours but its own folder`);
      }
    }
  });
}

/** The local names a file imports by name, each with the file it resolves to. */
function namedImports(root, file, code) {
  const out = new Map();
  const re = /(?<![\w$.])import\s+(?:type\s+)?([\w$]+\s*,\s*)?\{([^}]*)\}\s*from\s*['"]([^'"]+)['"]/g;
  for (const m of code.matchAll(re)) {
    if (!m[3].startsWith('.')) continue;
    const target = resolveRelative(root, file, m[3]);
    for (const part of m[2].split(',')) {
      const p = part.trim().replace(/^type\s+/, '');
      if (!p) continue;
      const local = p.split(/\s+as\s+/).pop().trim();
      out.set(local, target);
    }
  }
  return out;
}

/** The text inside the brace that opens at `open`, and the index after its closing brace. */
function braced(code, open) {
  let depth = 0;
  for (let i = open; i < code.length; i++) {
    if (code[i] === '{' || code[i] === '(' || code[i] === '[') depth++;
    else if (code[i] === '}' || code[i] === ')' || code[i] === ']') {
      depth--;
      if (depth === 0) return { body: code.slice(open + 1, i), end: i + 1 };
    }
  }
  return { body: code.slice(open + 1), end: code.length };
}

/** The members of an object literal's body, split at its own commas, each with its offset. */
function membersOf(body) {
  const out = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i <= body.length; i++) {
    const c = body[i];
    if (c === '{' || c === '(' || c === '[') depth++;
    else if (c === '}' || c === ')' || c === ']') depth--;
    else if ((c === ',' && depth === 0) || i === body.length) {
      const text = body.slice(start, i);
      if (text.trim()) out.push({ text, at: start });
      start = i + 1;
    }
  }
  return out;
}

/** Floor and core rank of a file, for "above". */
function heightOf(file) {
  const f = floorOf(file);
  if (!f) return null;
  const room = coreRoomOf(file);
  return { floor: f.floor, rank: room && room.rank !== null ? room.rank : -1, where: room ? `web/core/${room.room}` : f.folder };
}

/** Whether `a` is above `b`: a higher floor, or inside core a room of a higher rank. */
const isAbove = (a, b) => a.floor > b.floor || (a.floor === b.floor && b.rank >= 0 && a.rank > b.rank);

function checkNeeds(root, report) {
  const abs = path.join(root, COMPOSITION_ROOT);
  if (!fs.existsSync(abs)) return;
  const code = stripComments(fs.readFileSync(abs, 'utf8'));
  const m = PAGE_NEEDS_LITERAL.exec(code);
  if (!m) return;
  const imports = namedImports(root, COMPOSITION_ROOT, code);
  const open = m.index + m[0].length - 1;
  const { body } = braced(code, open);
  const lineAt = (offset) => code.slice(0, offset).split('\n').length;
  for (const group of membersOf(body)) {
    const g = /^\s*(?:(['"])([^'"]*)\1|([\w$]+))\s*:/.exec(group.text);
    if (!g) continue;
    const key = g[2] ?? g[3];
    const holderFile = `web/${key}/${NEEDS_FILE}`;
    const groupLine = lineAt(open + 1 + group.at + g.index + (group.text.match(/^\s*/)?.[0].length ?? 0));
    if (!fs.existsSync(path.join(root, holderFile))) {
      report(COMPOSITION_ROOT, groupLine, 'needs', `'${key}': no ${holderFile} declares these needs`);
      continue;
    }
    const holder = heightOf(holderFile);
    const value = group.text.slice(g[0].length);
    const valueAt = open + 1 + group.at + g[0].length;
    const trimmed = value.trimStart();
    const members = trimmed.startsWith('{')
      ? membersOf(braced(value, value.indexOf('{')).body).map((x) => ({ ...x, at: x.at + value.indexOf('{') + 1 }))
      : [{ text: value, at: 0 }];
    for (const member of members) {
      const label = (/^\s*(\.\.\.)?\s*([\w$]+)/.exec(member.text)?.[2] ?? '?').trim();
      const expr = member.text.replace(/^\s*[\w$]+\s*:/, '').replace(/(['"`])(?:\\.|(?!\1)[^\\])*\1/g, "''");
      for (const id of new Set(expr.match(/(?<![\w$.])[A-Za-z_$][\w$]*/g) ?? [])) {
        const target = imports.get(id);
        if (!target) continue;
        const from = heightOf(target);
        if (!from || isAbove(from, holder)) continue;
        report(COMPOSITION_ROOT, lineAt(valueAt + member.at + (member.text.search(/\S/) || 0)), 'needs', `${key} › ${label}: ${id} comes from ${from.where}, not above ${holder.where}; ${key} imports it instead`);
      }
    }
  }
}

/**
 * What a screens.ts door exports by name, each with the offset of its export in the door;
 * `export *` from a module of the subsystem counts what that module exports.
 */
function doorExports(root, door, code, at = null, seen = new Set([door])) {
  const out = [];
  for (const m of code.matchAll(/(?<![\w$.])export\s*\*\s*from\s*['"]([^'"]+)['"]/g)) {
    const from = resolveRelative(root, door, m[1]);
    if (seen.has(from) || !fs.existsSync(path.join(root, from))) continue;
    seen.add(from);
    const inner = stripComments(fs.readFileSync(path.join(root, from), 'utf8'));
    for (const e of doorExports(root, from, inner, at ?? m.index, seen)) out.push({ ...e, at: at ?? m.index });
  }
  for (const m of code.matchAll(/(?<![\w$.])export\s*\{([^}]*)\}\s*from\s*['"]([^'"]+)['"]/g)) {
    for (const part of m[1].split(',')) {
      const p = part.trim();
      if (!p || p.startsWith('type ')) continue;
      out.push({ name: p.split(/\s+as\s+/).pop().trim(), at: at ?? m.index });
    }
  }
  for (const m of code.matchAll(/(?<![\w$.])export\s+(?:default\s+)?(?:function|const|class)\s+([\w$]+)/g)) out.push({ name: m[1], at: at ?? m.index });
  return out;
}

/** The text with every import and re-export statement blanked (their names are no use). */
const withoutImports = (code) =>
  code.replace(/(?<![\w$.])(?:import|export)\s+(?:type\s+)?(?:[\w$]+\s*,\s*)?(?:\{[^}]*\}|\*(?:\s+as\s+[\w$]+)?|[\w$]+)\s*from\s*['"][^'"]*['"]/g, (s) => s.replace(/[^\n]/g, ' '));

function checkDrawn(root, files, report) {
  const product = files.filter((f) => !isTestFile(f));
  const doors = new Set(SUBSYSTEMS.flatMap((s) => DOORS.map((d) => `${s}/${d}`)));
  const texts = new Map(product.map((f) => [f, withoutImports(stripComments(fs.readFileSync(path.join(root, f), 'utf8'), true))]));
  for (const sub of SUBSYSTEMS) {
    const door = `${sub}/${SCREENS_DOOR}`;
    if (!texts.has(door)) continue;
    const code = stripComments(fs.readFileSync(path.join(root, door), 'utf8'));
    for (const { name, at } of doorExports(root, door, code)) {
      if (!COMPONENT_NAME.test(name)) continue;
      const id = name.replace(/\$/g, '\\$');
      // Any use but its own declaration: in JSX, handed on, or read off a loaded module.
      const use = new RegExp(`(?<![\\w$]|(?:function|class|const|let|var)\\s+)${id}(?![\\w$])`);
      const drawn = product.some((f) => !doors.has(f) && use.test(texts.get(f)));
      if (!drawn) report(door, code.slice(0, at).split('\n').length, 'drawn', `${name}: no product code draws it; draw it where it belongs, or leave it out`);
    }
  }
}

/**
 * Files that import each other, directly or around a circle: each circle is reported once, at
 * the import of its first file (by name) that leads into it.
 */
function checkCircles(root, files, report) {
  const edges = new Map();
  for (const file of files) {
    const out = [];
    for (const { specifier, line } of importsOf(fs.readFileSync(path.join(root, file), 'utf8'))) {
      if (!specifier.startsWith('.')) continue;
      const target = resolveRelative(root, file, specifier);
      if (target !== file && fs.existsSync(path.join(root, target))) out.push({ target, line });
    }
    edges.set(file, out);
  }
  // Tarjan's strongly connected components, without recursion (import chains run deep).
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  let next = 0;
  for (const start of files) {
    if (index.has(start)) continue;
    const work = [{ file: start, at: 0 }];
    index.set(start, next), low.set(start, next++), stack.push(start), onStack.add(start);
    while (work.length > 0) {
      const top = work[work.length - 1];
      const out = edges.get(top.file) ?? [];
      if (top.at < out.length) {
        const { target } = out[top.at++];
        if (!edges.has(target)) continue;
        if (!index.has(target)) {
          index.set(target, next), low.set(target, next++), stack.push(target), onStack.add(target);
          work.push({ file: target, at: 0 });
        } else if (onStack.has(target)) low.set(top.file, Math.min(low.get(top.file), index.get(target)));
        continue;
      }
      work.pop();
      if (work.length > 0) low.set(work[work.length - 1].file, Math.min(low.get(work[work.length - 1].file), low.get(top.file)));
      if (low.get(top.file) !== index.get(top.file)) continue;
      const circle = [];
      let f;
      do (f = stack.pop()), onStack.delete(f), circle.push(f);
      while (f !== top.file);
      if (circle.length < 2) continue;
      const members = new Set(circle);
      const first = [...circle].sort()[0];
      // The shortest way round from the first file back to it, to name in the report.
      const cameFrom = new Map();
      const queue = [first];
      while (queue.length > 0 && !cameFrom.has(first)) {
        const cur = queue.shift();
        for (const { target } of edges.get(cur)) {
          if (!members.has(target) || cameFrom.has(target)) continue;
          cameFrom.set(target, cur);
          queue.push(target);
        }
      }
      const round = [first];
      for (let cur = cameFrom.get(first); cur !== first; cur = cameFrom.get(cur)) round.unshift(cur);
      round.unshift(first);
      const line = edges.get(first).find((e) => e.target === round[1]).line;
      report(first, line, 'circle', `${round.join(' → ')}${circle.length > round.length - 1 ? ` (${circle.length} files in all import each other)` : ''}`);
    }
  }
}

/**
 * Every violation in the tree at `root`, as {file, line, rule, message}; `rooms` stands in for
 * the table of subsystem rooms (a planted tree brings its own).
 */
export function checkTree(root, { placeholders = PLACEHOLDERS_CHECKED, rooms = SUBSYSTEM_ROOMS } = {}) {
  const violations = [];
  const report = (file, line, rule, message) => violations.push({ file, line, rule, message });
  const webFiles = walk(path.join(root, 'web'), WEB_EXT).map((abs) => posix(path.relative(root, abs)));
  for (const file of webFiles) checkWebFile(root, file, fs.readFileSync(path.join(root, file), 'utf8'), report, { placeholders, rooms });
  for (const sub of SUBSYSTEMS) {
    const first = webFiles.filter((f) => under(f, sub)).sort()[0];
    if (first && !rooms.some((e) => e.subsystem === sub)) report(first, 1, 'room', `${sub} has no ranking of its rooms`);
  }
  checkNeeds(root, report);
  checkDrawn(root, webFiles, report);
  checkCircles(root, webFiles, report);
  for (const abs of walk(path.join(root, 'src'), NATIVE_EXT)) {
    const file = posix(path.relative(root, abs));
    checkNativeFile(file, fs.readFileSync(abs, 'utf8'), report);
  }
  return violations;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = path.resolve(process.argv[2] ?? path.join(path.dirname(fileURLToPath(import.meta.url)), '..'));
  const violations = checkTree(root);
  for (const v of violations) console.error(`${v.file}:${v.line}: ${v.rule}: ${v.message}`);
  if (violations.length > 0) {
    console.error(`check-layers: ${violations.length} violation(s); the map is in tools/check-layers.mjs`);
    process.exit(1);
  }
  console.log('check-layers: the page keeps its floors and the native side its includes');
}
