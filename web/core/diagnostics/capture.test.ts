import { afterEach, describe, expect, it, vi } from 'vitest';

import { createDiagnostics, type CaptureWindow } from './capture';
import { SECRET_SAMPLES } from './testing/secretSamples';

type Listener = (event: Event) => void;

function fakeWindow(fetchImpl: (input: unknown, init?: unknown) => Promise<{ ok: boolean; status: number }>) {
  const listeners = new Map<string, Set<Listener>>();
  const written: [string, unknown[]][] = [];
  const win = {
    console: {
      error: (...args: unknown[]) => void written.push(['error', args]),
      warn: (...args: unknown[]) => void written.push(['warn', args]),
    },
    fetch: fetchImpl,
    addEventListener: (type: string, l: Listener) => {
      if (!listeners.has(type)) listeners.set(type, new Set());
      listeners.get(type)!.add(l);
    },
    removeEventListener: (type: string, l: Listener) => void listeners.get(type)?.delete(l),
  } satisfies CaptureWindow;
  const dispatch = (type: string, event: unknown) => {
    for (const l of listeners.get(type) ?? []) (l as (e: unknown) => void)(event);
  };
  return { win, written, listeners, dispatch };
}

const answer = (status: number) => Promise.resolve({ ok: status >= 200 && status < 300, status });

let stop: (() => void) | null = null;
afterEach(() => {
  stop?.();
  stop = null;
});

describe('the console', () => {
  it('records redacted, cut entries and still writes through', () => {
    const { win, written } = fakeWindow(() => answer(200));
    const d = createDiagnostics(() => 5);
    stop = d.install(win);
    win.console.warn('password: hunter2', { n: 1 });
    win.console.error('password=abc ' + 'word '.repeat(118));
    expect(d.consoleEntries()[0]).toEqual({ t: 5, level: 'warn', msg: 'password: [redacted] {"n":1}' });
    // 601 characters after redaction, cut to 600.
    expect(d.consoleEntries()[1].msg).toBe(('password=[redacted] ' + 'word '.repeat(118)).slice(0, 600));
    expect(('password=[redacted] ' + 'word '.repeat(118)).length).toBe(610);
    expect(written.map(([level]) => level)).toEqual(['warn', 'error']);
  });

  it('keeps the newest 100 entries', () => {
    const { win } = fakeWindow(() => answer(200));
    const d = createDiagnostics();
    stop = d.install(win);
    for (let i = 1; i <= 101; i++) win.console.warn(`w${i}`);
    const entries = d.consoleEntries();
    expect(entries).toHaveLength(100);
    expect(entries[0].msg).toBe('w2');
  });

  it('records uncaught errors and rejections', () => {
    const { win, dispatch } = fakeWindow(() => answer(200));
    const d = createDiagnostics();
    stop = d.install(win);
    dispatch('error', { message: 'Script error.', filename: 'https://app.example.com/assets/a.js?v=1', lineno: 7 });
    dispatch('unhandledrejection', { reason: 'nope' });
    expect(d.consoleEntries().map((e) => e.msg)).toEqual(['Script error. @ https://app.example.com/assets/a.js:7', 'Unhandled rejection: nope']);
  });

  it('never throws into the page when recording fails', () => {
    const { win, written } = fakeWindow(() => answer(200));
    const d = createDiagnostics(() => {
      throw new Error('clock broke');
    });
    stop = d.install(win);
    const hostile = { toJSON: () => { throw new Error('no'); }, toString: () => { throw new Error('no'); } };
    expect(() => win.console.error(hostile)).not.toThrow();
    expect(written).toHaveLength(1);
  });
});

describe('fetch', () => {
  it('records only failures: a 404 without error, a throw with the same error re-thrown', async () => {
    const boom = new TypeError('Failed to fetch');
    const fetchImpl = vi.fn((input: unknown) => (String(input).includes('down') ? Promise.reject(boom) : answer(String(input).includes('missing') ? 404 : 200)));
    const { win } = fakeWindow(fetchImpl);
    // A successful request reads the clock once; a failure once more at its end.
    let t = 1000;
    const d = createDiagnostics(() => (t += 10));
    stop = d.install(win);
    await win.fetch('https://api.example.com/ok');
    await win.fetch('https://api.example.com/missing?token=abc', { method: 'post' });
    const thrown = await win.fetch(new URL('https://api.example.com/down')).catch((e: unknown) => e);
    expect(thrown).toBe(boom);
    expect(d.networkEntries()).toEqual([
      { t: 1020, method: 'POST', url: 'https://api.example.com/missing', status: 404, ms: 10 },
      { t: 1040, method: 'GET', url: 'https://api.example.com/down', status: null, ms: 10, error: expect.stringMatching(/^TypeError: Failed to fetch/) },
    ]);
  });

  it.each([
    { name: 'a cancelled request is left out', reason: () => new DOMException('cancelled', 'AbortError'), kept: 0 },
    { name: 'a time-out is kept', reason: () => new DOMException('took too long', 'TimeoutError'), kept: 1 },
  ])('$name', async ({ reason, kept }) => {
    const { win } = fakeWindow(() => Promise.reject(reason()));
    const d = createDiagnostics();
    stop = d.install(win);
    await win.fetch(new Request('https://api.example.com/slow', { method: 'PUT' })).catch(() => undefined);
    expect(d.networkEntries()).toHaveLength(kept);
    if (kept) expect(d.networkEntries()[0].method).toBe('PUT');
  });

  it('keeps the newest 50 failures', async () => {
    const { win } = fakeWindow(() => answer(500));
    const d = createDiagnostics();
    stop = d.install(win);
    for (let i = 1; i <= 51; i++) await win.fetch(`https://api.example.com/r${i}`);
    expect(d.networkEntries()).toHaveLength(50);
    expect(d.networkEntries()[0].url).toBe('https://api.example.com/r2');
  });
});

it('installs once and uninstalls everything', () => {
  const original = () => answer(200);
  const { win, listeners } = fakeWindow(original);
  const { error, warn } = win.console;
  const d = createDiagnostics();
  const first = d.install(win);
  expect(d.install(win)).toBe(first);
  expect(win.fetch).not.toBe(original);
  first();
  expect(win.console.error).toBe(error);
  expect(win.console.warn).toBe(warn);
  expect(win.fetch).toBe(original);
  expect([...listeners.values()].every((s) => s.size === 0)).toBe(true);
  // A new install is allowed after the first was undone.
  stop = d.install(win);
  expect(win.fetch).not.toBe(original);
});

it('keeps a trail of the last 10 screens without repeats', () => {
  const d = createDiagnostics(() => 1);
  for (const s of ['a', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k']) d.recordScreen(s);
  expect(d.getScreenTrail().map((e) => e.screen)).toEqual(['b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k']);
});

describe('every secret form', () => {
  it.each(SECRET_SAMPLES)('$name is stored redacted from a warning and a failed request', async ({ text, secrets, want }) => {
    const { win, written } = fakeWindow(() => Promise.reject({ name: 'TypeError', message: text }));
    const d = createDiagnostics(() => 5);
    stop = d.install(win);
    win.console.warn(text);
    await win.fetch(`https://api.example.test/x?${text}`).catch(() => {});
    const stored = JSON.stringify([d.consoleEntries(), d.networkEntries()]);
    for (const secret of secrets) expect(stored).not.toContain(secret);
    expect(d.consoleEntries()[0].msg).toBe(want);
    expect(d.networkEntries()[0].error).toBe(`TypeError: ${want}`.slice(0, 200));
    // The page's own console still gets the text as written.
    expect(written[0][1]).toEqual([text]);
  });
});
