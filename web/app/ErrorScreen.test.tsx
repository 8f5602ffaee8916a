// @vitest-environment jsdom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';

import { ErrorScreen } from './ErrorScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Exploding({ what }: { what: unknown }): never {
  throw what;
}

describe('the error screen', () => {
  it.each([
    ['an Error', new TypeError('Cannot read properties of undefined'), 'Cannot read properties of undefined\nTypeError'],
    ['a thrown text', 'plain failure', 'plain failure\n'],
  ])('replaces the application when a screen throws %s', async (_, thrown, starts) => {
    const host = document.createElement('div');
    const root = createRoot(host);
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () =>
      root.render(
        <ErrorScreen>
          <p>application</p>
          <Exploding what={thrown} />
        </ErrorScreen>,
      ),
    );
    quiet.mockRestore();
    expect(host.textContent).not.toContain('application');
    expect(host.querySelector('h1')?.textContent).toBe('⚠️ App Error');
    expect(host.querySelector('pre')?.textContent?.startsWith(starts)).toBe(true);
    act(() => root.unmount());
  });

  it('draws its children while nothing throws', async () => {
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<ErrorScreen>fine</ErrorScreen>));
    expect(host.textContent).toBe('fine');
    act(() => root.unmount());
  });
});
