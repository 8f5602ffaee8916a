// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { ErrorScreen } from './ErrorScreen';
import { cleanup, mountRoot } from '../core/base/testing/dom';

function Exploding({ what }: { what: unknown }): never {
  throw what;
}

describe('the error screen', () => {
  afterEach(() => cleanup());

  it.each([
    ['an Error', new TypeError('Cannot read properties of undefined'), 'Cannot read properties of undefined\nTypeError'],
    ['a thrown text', 'plain failure', 'plain failure\n'],
  ])('replaces the application when a screen throws %s', async (_, thrown, starts) => {
    const { host, root } = mountRoot();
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
  });

  it('draws its children while nothing throws', async () => {
    const { host, root } = mountRoot();
    await act(async () => root.render(<ErrorScreen>fine</ErrorScreen>));
    expect(host.textContent).toBe('fine');
  });
});
