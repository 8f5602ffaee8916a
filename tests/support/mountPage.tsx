import type { ReactNode } from 'react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { vi } from 'vitest';

export interface MountedPage {
  container: HTMLElement;
  unmount: () => void;
}

// Mounts page components in jsdom for tests that drive them against real native commands and
// real sockets. jsdom has no canvas, and answers that arrive between act() scopes make React
// note "not wrapped in act": neither is a failure here, so both are quietened (the spies go with
// the file's vi.restoreAllMocks()).
export async function mountPage(tree: ReactNode, options: { quietWarnings?: boolean } = {}): Promise<MountedPage> {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  if (options.quietWarnings) vi.spyOn(console, 'warn').mockImplementation(() => {});
  const error = console.error;
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => {
    if (typeof args[0] === 'string' && args[0].includes('not wrapped in act')) return;
    error(...args);
  });
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  await act(async () => root.render(tree));
  return {
    container,
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}
