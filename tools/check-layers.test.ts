// The layer check on small planted trees: each case writes a few files into a fresh folder
// and names the rules the check must report (none for a tree that keeps the map).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { afterEach, describe, expect, it } from 'vitest';

import { checkTree, PLACEHOLDERS_CHECKED } from './check-layers.mjs';

const made = [];
afterEach(() => {
  for (const dir of made.splice(0)) fs.rmSync(dir, { recursive: true, force: true });
});

function tree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'qb-layers-'));
  made.push(root);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

// The planted trees' own ranking of subsystem rooms (the tree's table is checked on this tree).
const ROOMS = [
  { subsystem: 'web/hub', seam: 'hubEnvironment.ts', ranks: [['.'], ['more', 'ui']] },
  { subsystem: 'web/devices', seam: 'devicesEnvironment.ts', ranks: [['.', 'shared'], ['valves', 'shelly'], ['settings']] },
  { subsystem: 'web/navigation', ranks: [['map']] },
];

const found = (root) => checkTree(root, { rooms: ROOMS }).map((v) => `${v.rule} ${v.file}:${v.line}`);

// A tree that keeps every rule; each case adds or replaces files.
const SOUND = {
  'web/shell/bridge.ts': 'export const call = () => 1;\n',
  'web/core/base/clock.ts': "import { call } from '../../shell/bridge';\nexport const now = () => call();\n",
  'web/core/cloud/cloudClient.ts': "import { now } from '../base/clock';\nimport { getAuth } from 'firebase/auth';\nexport const at = now;\n",
  'web/core/base/needs.ts': 'export interface BaseNeeds { now(): number }\n',
  'web/hub/index.ts': "export { hubCall } from './hubClient';\nexport { installHubSeams } from './needs';\n",
  'web/hub/hubClient.ts': "import { at } from '../core/cloud/cloudClient';\nexport const hubCall = () => at();\n",
  'web/hub/needs.ts': 'export function installHubSeams() {}\n',
  'web/hub/screens.ts': "export { Panel } from './Panel';\n",
  'web/hub/Panel.tsx': 'export const Panel = () => null;\n',
  'web/hub/testing/hubKit.ts': "import { installHubSeams } from '../needs';\ninstallHubSeams();\n",
  'web/devices/valve.ts': "import { hubCall } from '../hub';\nimport { Panel } from '../hub/screens';\nexport const v = [hubCall, Panel];\n",
  'web/devices/valve.test.ts': "import { hubKit } from '../hub/testing/hubKit';\nimport { installHubSeams } from '../hub';\ninstallHubSeams();\n",
  'web/app/compose.ts': [
    "import { installHubSeams } from '../hub';",
    "import { at } from '../core/cloud/cloudClient';",
    "import { AppPanel } from './AppPanel';",
    "import type { PageNeeds } from './needs';",
    'export function compose() {',
    '  installHubSeams();',
    "  const needs: PageNeeds = { 'core/base': { now: () => at() }, hub: { panel: AppPanel } };",
    '  return needs;',
    '}',
    '',
  ].join('\n'),
  'web/app/needs.ts': "export interface PageNeeds { 'core/base': object; hub: object }\n",
  'web/app/AppPanel.tsx': "import { Panel } from '../hub/screens';\nexport const AppPanel = () => <Panel />;\n",
  'web/app/main.tsx': "import { compose } from './compose';\ncompose();\n",
  'src/core/table.hpp': '#include "core/result.hpp"\n#include <string>\n',
  'src/lan/guard.cpp': '#include "core/table.hpp"\n#include "lan/guard.hpp"\n#include <curl/curl.h>\n',
  'src/shell/window.cpp': '#include <gtk/gtk.h>\n#include <webkit2/webkit2.h>\n#include "commands/table.hpp"\n#include "shell/window.hpp"\n',
};

describe('check-layers', () => {
  it.each([
    { name: 'a sound tree', files: {}, want: [] },
    {
      name: 'an upward import (core imports the hub)',
      files: { 'web/core/base/clock.ts': "import { hubCall } from '../../hub';\nexport const now = hubCall;\n" },
      // The planted import closes a circle through the floors below, which is reported too.
      want: ['floor web/core/base/clock.ts:1', 'circle web/core/base/clock.ts:1'],
    },
    {
      name: 'the shell importing core',
      files: { 'web/shell/bridge.ts': "\n\nimport { now } from '../core/base/clock';\n" },
      // The planted import closes a circle through the floors below, which is reported too.
      want: ['floor web/shell/bridge.ts:3', 'circle web/core/base/clock.ts:1'],
    },
    {
      name: 'a core room importing a room above it',
      files: { 'web/core/base/clock.ts': "export { at } from '../cloud/cloudClient';\n" },
      // The planted import closes a circle through the floors below, which is reported too.
      want: ['core room web/core/base/clock.ts:1', 'circle web/core/base/clock.ts:1'],
    },
    {
      name: 'two core rooms of one rank importing each other',
      files: { 'web/core/alarm/a.ts': "import type { P } from '../account/p';\n", 'web/core/account/p.ts': 'export type P = 1;\n' },
      want: ['core room web/core/alarm/a.ts:1'],
    },
    {
      name: 'a file loose in web/core and a room missing from the table',
      files: { 'web/core/loose.ts': 'export {};\n', 'web/core/attic/old.ts': 'export {};\n' },
      want: ['core room web/core/attic/old.ts:1', 'core room web/core/loose.ts:1'],
    },
    {
      name: 'an import past a door, also from a test and by dynamic import',
      files: {
        'web/devices/valve.ts': "const p = import('../hub/Panel');\n",
        'web/devices/valve.test.ts': "import { hubCall } from '../hub/hubClient';\n",
      },
      want: ['door web/devices/valve.test.ts:1', 'door web/devices/valve.ts:1'],
    },
    {
      name: 'product code reaching a test kit past the door',
      files: { 'web/devices/valve.ts': "import '../hub/testing/hubKit';\n" },
      // Imported for its effects alone, too.
      want: ['door web/devices/valve.ts:1', 'effects web/devices/valve.ts:1'],
    },
    {
      // The build keeps only what a module of ours exports and someone uses (stylesheets
      // aside), so a script imported for what it does at load would be dropped unseen.
      name: 'a script of ours imported for its effects alone; stylesheets, packages and tests may be',
      files: {
        'web/hub/hubClient.ts': [
          "import './register';",
          "import {} from './hubSetup.ts';",
          "import './hub.css';",
          "import '../core/base/theme.css?inline';",
          "import 'some-polyfill';",
          "import type {} from './types';",
          "import { at } from '../core/cloud/cloudClient';",
          'export const hubCall = () => at();',
          '',
        ].join('\n'),
        'web/hub/register.ts': 'globalThis.hubReady = true;\n',
        'web/hub/hubSetup.ts': 'globalThis.hubSetUp = true;\n',
        'web/hub/hubClient.test.ts': "import './register';\n",
      },
      want: ['effects web/hub/hubClient.ts:1', 'effects web/hub/hubClient.ts:2'],
    },
    {
      name: 'maplibre-gl in core',
      files: { 'web/core/base/map.ts': "import maplibregl from 'maplibre-gl';\nexport type { Map } from 'maplibre-gl';\n" },
      want: ['package web/core/base/map.ts:1', 'package web/core/base/map.ts:2'],
    },
    {
      name: 'maplibre-gl and its stylesheet in their own room, the entry included',
      files: {
        'web/navigation/map/MapView.tsx': "import 'maplibre-gl/dist/maplibre-gl.css';\nimport maplibregl from 'maplibre-gl';\n",
        'web/app/main.tsx': "import 'maplibre-gl/dist/maplibre-gl.css';\nimport { compose } from './compose';\ncompose();\n",
      },
      want: ['package web/app/main.tsx:1'],
    },
    {
      name: 'firebase outside cloud, sign-in, account and the app',
      files: { 'web/hub/hubClient.ts': "import { getAuth } from 'firebase/auth';\n" },
      want: ['package web/hub/hubClient.ts:1'],
    },
    {
      name: 'an install call in a library module, at load and inside a function',
      files: {
        'web/hub/hubClient.ts':
          "import { installConfigSyncSeams } from '../core/configSync/seams';\ninstallConfigSyncSeams({});\nexport function start() {\n  return registerHubPanel(x) ?? setWebhookSecretSource(null);\n}\n",
      },
      want: ['seam web/hub/hubClient.ts:2', 'seam web/hub/hubClient.ts:4', 'seam web/hub/hubClient.ts:4'],
    },
    {
      name: 'declarations and mentions of seam names are not calls',
      files: {
        'web/hub/needs.ts': [
          'export function installHubSeams(x: number): void {}',
          'export interface Seams { registerPanel(p: string): void; setTimeSource(s: () => number): void }',
          'const o = { installA(a: number) { return a; }, async registerB() {} };',
          '// installHubSeams() is called by the composition root',
          "const s = 'installHubSeams(';",
          'export { installHubSeams as go };',
          '',
        ].join('\n'),
      },
      want: [],
    },
    {
      name: 'a seam defined outside needs.ts, as a function or a constant; a local word and a test are not',
      files: {
        'web/devices/valve.ts':
          'export function installValveSource() {}\nexport const fillValveSlots = () => {};\nexport async function registerValveCard() {}\nconst installId = 1;\n',
        'web/devices/valve.test.ts': 'export function installFake() {}\n',
      },
      want: ['needs web/devices/valve.ts:1', 'needs web/devices/valve.ts:2', 'needs web/devices/valve.ts:3'],
    },
    {
      name: 'a need provided from its own floor, one from a core room not above, and needs with no needs.ts',
      files: {
        'web/core/cloud/needs.ts': 'export interface CloudNeeds { call(): number }\n',
        'web/app/compose.ts': [
          "import { hubCall } from '../hub';",
          "import { now } from '../core/base/clock';",
          "import { AppPanel } from './AppPanel';",
          "import type { PageNeeds } from './needs';",
          'export const needs: PageNeeds = {',
          '  hub: { now: hubCall, panel: AppPanel },',
          "  'core/cloud': {",
          '    call: () => now(),',
          '  },',
          "  'core/store': { x: 1 },",
          '};',
          '',
        ].join('\n'),
      },
      want: ['needs web/app/compose.ts:6', 'needs web/app/compose.ts:8', 'needs web/app/compose.ts:10'],
    },
    {
      name: 'a component a screens door exports, also through export *, that only a test and a comment draw (one its own module draws is drawn)',
      files: {
        'web/hub/screens.ts':
          "export { Panel } from './Panel';\nexport { Hidden, HIDDEN_TEXTS, type HiddenProps } from './Hidden';\nexport { Shown, Helper } from './Shown';\nexport * from './more/screens';\n",
        'web/hub/more/screens.ts': "export { Lost } from './Lost';\n",
        'web/hub/more/Lost.tsx': 'export function Lost() {\n  return null;\n}\n',
        'web/hub/Hidden.tsx': 'export const Hidden = () => <Inner />;\nconst Inner = () => null;\nexport const HIDDEN_TEXTS = {};\n',
        'web/hub/Shown.tsx': 'export const Shown = () => <Helper />;\nexport function Helper() {\n  return null;\n}\n',
        'web/devices/card.tsx': "import { Shown, Hidden } from '../hub/screens';\n// <Hidden /> some day\nexport const Card = () => <Shown title=\"Hidden\" />;\n",
        'web/devices/valve.test.ts': "import { Hidden } from '../hub/screens';\nconst x = <Hidden />;\n",
      },
      want: ['drawn web/hub/screens.ts:2', 'drawn web/hub/screens.ts:4'],
    },
    {
      name: 'a method call of a seam name is a call',
      files: { 'web/devices/valve.ts': 'const panel = { registerPanel: (_: number) => 0 };\npanel.registerPanel(1);\n' },
      want: ['seam web/devices/valve.ts:2'],
    },
    {
      name: 'a subsystem room importing a room above it and one of its own rank (tests and test kits reach any room)',
      files: {
        'web/devices/shared/a.ts': "import { c } from '../settings/c';\nexport const a = c;\n",
        'web/devices/settings/c.ts': 'export const c = 1;\n',
        'web/devices/valves/b.ts': "import { x } from '../shared/x';\nimport { s } from '../shelly/s';\nexport const b = [x, s];\n",
        'web/devices/shelly/s.ts': "import { x } from '../shared/x';\nexport const s = x;\n",
        'web/devices/shared/x.ts': 'export const x = 1;\n',
        'web/devices/shared/a.test.ts': "import { b } from '../valves/b';\n",
        'web/devices/testing/kit.ts': "import { c } from '../settings/c';\n",
      },
      want: ['room web/devices/shared/a.ts:1', 'room web/devices/valves/b.ts:2'],
    },
    {
      name: 'a subsystem room missing from its table, and files importing their own subsystem\'s doors (the doors import the rooms)',
      files: {
        'web/devices/attic/old.ts': 'export {};\n',
        'web/devices/index.ts': "export { s } from './shelly/s';\n",
        'web/devices/screens.ts': "export { Card } from './settings/Card';\nexport * from './index';\n",
        'web/devices/settings/Card.tsx': 'export const Card = () => null;\n',
        'web/devices/shelly/s.ts': 'export const s = 1;\n',
        'web/devices/valves/b.ts': "import { s } from '../index';\nimport { Card } from '../screens';\nexport const b = [s, Card];\n",
        'web/devices/valves/b.test.ts': "import { s } from '..';\n",
        'web/devices/testing/kit.ts': "import { s } from '../index';\n",
      },
      want: ['room web/devices/attic/old.ts:1', 'room web/devices/testing/kit.ts:1', 'room web/devices/valves/b.test.ts:1', 'room web/devices/valves/b.ts:1', 'room web/devices/valves/b.ts:2'],
    },
    {
      name: 'a subsystem with no ranking of its rooms',
      files: { 'web/routers/status/b.ts': 'export {};\n', 'web/routers/a.ts': 'export {};\n' },
      want: ['room web/routers/a.ts:1'],
    },
    {
      name: 'the seam: every room reads it, and it takes from a room only the section file or types',
      files: {
        'web/devices/devicesEnvironment.ts': [
          "import { platformValves } from './valves/valveEnvironment';",
          "import type { T } from './shelly/t';",
          "import { t } from './shelly/t';",
          "import { h } from './helpers';",
          'export const devicesEnvironment = () => ({ valves: platformValves(), t, h });',
          '',
        ].join('\n'),
        'web/devices/valves/valveEnvironment.ts': "import { x } from '../shared/x';\nexport const platformValves = () => ({ x });\n",
        'web/devices/shared/x.ts': 'export const x = 1;\n',
        'web/devices/shared/a.ts': "import { devicesEnvironment } from '../devicesEnvironment';\nexport const a = devicesEnvironment;\n",
        'web/devices/shelly/s.ts': "import { devicesEnvironment } from '../devicesEnvironment';\nexport const s = devicesEnvironment;\n",
        'web/devices/shelly/t.ts': 'export type T = 1;\nexport const t = 1;\n',
        'web/devices/helpers.ts': 'export const h = 1;\n',
      },
      want: ['room web/devices/devicesEnvironment.ts:3'],
    },
    {
      name: 'files importing each other, by types too, in one room and around rooms: each circle once',
      files: {
        'web/devices/shelly/p.ts': "import { q } from './q';\nexport const p = q;\n",
        'web/devices/shelly/q.ts': "import type { P } from './p';\nexport const q = 1;\n",
        'web/core/base/x.ts': "import { y } from './y';\nexport const x = y;\n",
        'web/core/base/y.ts': "\nexport { z as y } from './z';\n",
        'web/core/base/z.ts': "import './x';\nexport const z = 1;\n",
      },
      // z's import names nothing, which the effects rule refuses as well.
      want: ['circle web/core/base/x.ts:1', 'circle web/devices/shelly/p.ts:1', 'effects web/core/base/z.ts:1'],
    },
    {
      name: 'GTK and WebKit outside the shell, the shell and the table included from below, core including others',
      files: {
        'src/lan/guard.cpp': '#include <gtk/gtk.h>\n#include "shell/window.hpp"\n',
        'src/platform/net.cpp': '// #include <webkit2/webkit2.h> is not needed here\n#include <webkit2/webkit2.h>\n#include "commands/table.hpp"\n',
        'src/core/table.hpp': '#include "core/result.hpp"\n#include "lan/guard.hpp"\n',
      },
      want: [
        'include src/core/table.hpp:2',
        'include src/lan/guard.cpp:1',
        'include src/lan/guard.cpp:2',
        'include src/platform/net.cpp:2',
        'include src/platform/net.cpp:3',
      ],
    },
  ])('$name', ({ files, want }) => {
    expect(found(tree({ ...SOUND, ...files })).sort()).toEqual([...want].sort());
  });

  it.each([
    {
      name: 'a placeholder sentence in a string, a template and JSX text',
      files: {
        'web/hub/hubClient.ts': "export const A = 'The hub panel is not available yet in this version of the app.';\n",
        'web/devices/valve.ts': 'export const unavailable = (what: string) =>\n  `${what} Is Not Available Yet.`;\n',
        'web/hub/Panel.tsx': 'export const Panel = () => (\n  <p className="form-hint">\n    Installing from here is not available yet.\n  </p>\n);\n',
      },
      want: ['placeholder web/devices/valve.ts:2', 'placeholder web/hub/Panel.tsx:3', 'placeholder web/hub/hubClient.ts:1'],
    },
    {
      name: 'the words in comments, tests and test kits, and a preview pill',
      files: {
        'web/hub/hubClient.ts': "// Until the root fills it, the slot says the panel is not available yet.\n/* it is not available yet */\nexport const PILL = 'Not available yet';\n",
        'web/hub/hubClient.test.ts': "expect(text).toBe('The hub panel is not available yet.');\n",
        'web/hub/testing/hubKit.ts': "export const T = 'The hub panel is not available yet.';\n",
      },
      want: [],
    },
  ])('placeholders: $name', ({ files, want }) => {
    const root = tree({ ...SOUND, ...files });
    const check = (placeholders: boolean) =>
      checkTree(root, { placeholders, rooms: ROOMS }).map((v: { rule: string; file: string; line: number }) => `${v.rule} ${v.file}:${v.line}`);
    expect(check(true).sort()).toEqual([...want].sort());
    expect(check(false)).toEqual([]);
    // Unasked, the check follows its switch.
    expect(found(root).sort()).toEqual(PLACEHOLDERS_CHECKED ? [...want].sort() : []);
  });

  it('names the way round a circle', () => {
    const root = tree({
      ...SOUND,
      'web/core/base/w.ts': "import { y } from './y';\n",
      'web/core/base/x.ts': "import { w } from './w';\nimport { y } from './y';\n",
      'web/core/base/y.ts': "import { z } from './z';\n",
      'web/core/base/z.ts': "import { x } from './x';\n",
    });
    expect(checkTree(root, { rooms: ROOMS }).map((v: { message: string }) => v.message)).toEqual([
      'web/core/base/w.ts → web/core/base/y.ts → web/core/base/z.ts → web/core/base/x.ts → web/core/base/w.ts',
    ]);
  });

  it('passes on this tree', () => {
    const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
    expect(checkTree(root)).toEqual([]);
  });
});
