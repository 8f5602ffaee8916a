// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it } from 'vitest';

import { SupportActivityList } from './SupportActivityList';
import { cleanup, flush as settle, mountRoot } from '../../core/base/testing/dom';

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

it.each([
  { name: 'an empty list', answer: { ok: true as const, body: [] }, want: 'No support access yet.' },
  { name: 'a failed read', answer: { ok: false as const, error: 'Failed (500)' }, want: 'No support access yet.' },
  { name: 'an entry', answer: { ok: true as const, body: [{ kind: 'session', at: 1_000_000 - 5 * 60_000, text: 'Session opened' }] }, want: 'Session opened 5 min ago' },
])('$name', async ({ answer, want }) => {
  act(() => root.render(<SupportActivityList deviceKind="hub" deviceId="h1" load={async () => answer} now={() => 1_000_000} />));
  await settle();
  expect(host.textContent).toContain(want);
});
