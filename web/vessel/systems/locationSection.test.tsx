// @vitest-environment jsdom
// The Vessel view's Location section: the GPS health card, the anchor alarm card and the
// voyage card, loaded on demand.
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { setNavigationEnvironment } from '../../navigation';
import { GpsHealthCard } from '../../navigation/screens';
import { positionTestPage, type PositionTestPage } from '../../navigation/testing/positionKit';
import { watchPortsKit } from '../../navigation/testing/watchPortsKit';
import { SystemsView } from './SystemsView';
import { cleanup, mountRoot } from '../../core/base/testing/dom';

let host: HTMLElement;
let root: Root;
let page: PositionTestPage;
let undo: (() => void)[];

beforeEach(() => {
  page = positionTestPage('v_loc01');
  undo = [setNavigationEnvironment({ voyages: { cloud: { getIdToken: () => null } } })];
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
  for (const u of undo.reverse()) u();
  page.done();
});

it('fills the Location section with the GPS health, anchor alarm and voyage cards', async () => {
  const ports = { ...watchPortsKit().ports, GpsHealthCard };
  act(() => root.render(<SystemsView active section="location" setSection={() => {}} navigate={() => {}} watchPorts={ports} />));
  const end = Date.now() + 20_000;
  for (;;) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 25));
    });
    const text = host.textContent ?? '';
    if (text.includes('Voyage history') || Date.now() > end) break;
  }
  const text = host.textContent ?? '';
  expect(text).toContain('📍 Location');
  expect(text).toContain('⚓ Anchor alarm');
  expect(text).toContain('🧭 Voyage history');
  expect(text).toContain('No voyages recorded yet.');
});
