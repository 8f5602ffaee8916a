// The DOM kit every screen test uses: React roots on the page and the few ways a person
// touches a screen (find by the words shown, click, type, wait until something shows).
//
//   beforeEach(() => ({ host, root } = mountRoot()));
//   afterEach(() => cleanup());
//   await render(<Screen />);
//   await click(button('Save'));
//   await until(() => text().includes('Saved'), 'the saved notice');
//
// Lookups search the whole page unless given a scope: a test mounts one root at a time, and
// sheets and dialogs that a screen puts beside its root are on the page too.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { expect } from 'vitest';
import { WAIT_LIMIT_MS } from '../../../../tests/limits';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  /** The element the root draws into, attached to the page. */
  readonly host: HTMLDivElement;
  readonly root: Root;
}

const mounted: Mounted[] = [];

/** A React root in a new element at the end of the page; `cleanup()` takes it away. */
export function mountRoot(): Mounted {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const m = { host, root: createRoot(host) };
  mounted.push(m);
  return m;
}

/**
 * Unmounts the current root and starts a new one in the same element, as a screen shown
 * again after it was closed.
 */
export function remount(): Root {
  const m = mounted.pop();
  if (!m) return mountRoot().root;
  act(() => m.root.unmount());
  const again = { host: m.host, root: createRoot(m.host) };
  mounted.push(again);
  return again.root;
}

/** The root last mounted (mounting one when there is none). */
export function current(): Mounted {
  return mounted.at(-1) ?? mountRoot();
}

/** Draws `node` into the current root and lets its effects and resolved promises run. */
export function render(node: ReactNode): Promise<void> {
  const { root } = current();
  return act(async () => root.render(node));
}

/** Draws `node` into the current root at once (effects run; promises are left pending). */
export function renderNow(node: ReactNode): void {
  const { root } = current();
  act(() => root.render(node));
}

/** Unmounts every root the kit made, newest first, and removes their elements. */
export function cleanup(): void {
  for (const { root, host } of mounted.splice(0).reverse()) {
    act(() => root.unmount());
    host.remove();
  }
}

export type Scope = ParentNode;

/** How an element's words are compared with the words looked for. */
export type Match = 'exact' | 'trimmed' | 'includes' | 'startsWith';

export interface FindOptions {
  /** Where to look; the whole page when left out. */
  in?: Scope | null;
  /** Default 'exact' (the element's whole text). */
  match?: Match;
  /** Also take an element whose `aria-label` is the label. */
  aria?: boolean;
}

const page = (): Scope => document.body;

/** The words shown in the scope (the whole page by default). */
export const text = (scope: Scope | null = page()): string => scope?.textContent ?? '';

function matches(el: Element, label: string | RegExp, o: FindOptions): boolean {
  const words = el.textContent ?? '';
  if (o.aria && el.getAttribute('aria-label') === label) return true;
  if (label instanceof RegExp) return label.test(words);
  switch (o.match ?? 'exact') {
    case 'exact':
      return words === label;
    case 'trimmed':
      return words.trim() === label;
    case 'includes':
      return words.includes(label);
    case 'startsWith':
      return words.startsWith(label);
  }
}

/** The elements matching `selector` whose words are `label` (all of them without a label). */
export function all<E extends Element = HTMLElement>(selector: string, label?: string | RegExp, o: FindOptions = {}): E[] {
  const found = [...(o.in ?? page()).querySelectorAll<E>(selector)];
  return label === undefined ? found : found.filter((el) => matches(el, label, o));
}

/** The first element matching `selector` whose words are `label`. */
export function find<E extends Element = HTMLElement>(selector: string, label?: string | RegExp, o: FindOptions = {}): E | undefined {
  return all<E>(selector, label, o)[0];
}

export const buttons = (label?: string | RegExp, o?: FindOptions) => all<HTMLButtonElement>('button', label, o);
export const button = (label: string | RegExp, o?: FindOptions) => find<HTMLButtonElement>('button', label, o);

/** Clicks the element, letting what the click starts settle; fails when there is none. */
export async function click(el: Element | null | undefined, what = 'the element to click'): Promise<void> {
  expect(el, what).toBeTruthy();
  await act(async () => (el as HTMLElement).click());
}

/** Clicks the button whose words are `label`. */
export const press = (label: string | RegExp, o?: FindOptions) => click(button(label, o), `the button "${String(label)}"`);

type Editable = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

function setValue(el: Editable, value: string) {
  // React follows the prototype's value setter, not the element's own property.
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

const editable = (target: Editable | string | null | undefined, scope?: Scope | null): Editable => {
  const el = typeof target === 'string' ? (scope ?? page()).querySelector<Editable>(target) : target;
  expect(el, typeof target === 'string' ? target : 'the field').toBeTruthy();
  return el!;
};

/** Puts `value` in a field (an element or a selector) as typing or choosing would. */
export async function type(target: Editable | string | null | undefined, value: string, scope?: Scope | null): Promise<void> {
  const el = editable(target, scope);
  await act(async () => setValue(el, value));
}

/** `type`, flushed at once, for a test that does not wait. */
export function typeNow(target: Editable | string | null | undefined, value: string, scope?: Scope | null): void {
  const el = editable(target, scope);
  act(() => setValue(el, value));
}

/** Lets timers of up to `ms` and the updates they cause run. */
export const flush = (ms = 0): Promise<void> => act(() => new Promise<void>((r) => setTimeout(r, ms)));

export interface UntilOptions {
  /** How long to wait (default 10 s). */
  ms?: number;
  /** How often to look (default 10 ms). */
  every?: number;
  /** What the failure shows (default the page's words). */
  shown?: () => string;
}

/** Waits, letting React update, until `check` holds; fails with `what` and what was shown. */
export async function until(check: () => boolean, what = 'the screen', o: UntilOptions = {}): Promise<void> {
  const deadline = Date.now() + (o.ms ?? WAIT_LIMIT_MS);
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`never: ${what}\n${(o.shown ?? text)()}`);
    await act(() => new Promise<void>((r) => setTimeout(r, o.every ?? 10)));
  }
}

/** The lookups bound to one part of the page. */
export function within(scope: Scope) {
  return {
    text: () => text(scope),
    all: <E extends Element = HTMLElement>(selector: string, label?: string | RegExp, o: Omit<FindOptions, 'in'> = {}) => all<E>(selector, label, { ...o, in: scope }),
    find: <E extends Element = HTMLElement>(selector: string, label?: string | RegExp, o: Omit<FindOptions, 'in'> = {}) => find<E>(selector, label, { ...o, in: scope }),
    buttons: (label?: string | RegExp, o: Omit<FindOptions, 'in'> = {}) => buttons(label, { ...o, in: scope }),
    button: (label: string | RegExp, o: Omit<FindOptions, 'in'> = {}) => button(label, { ...o, in: scope }),
    press: (label: string | RegExp, o: Omit<FindOptions, 'in'> = {}) => press(label, { ...o, in: scope }),
  };
}
