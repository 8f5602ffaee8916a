// The web build's "new version ready" prompt. The page ships no service-worker registration
// module, so the web build logs that it is unavailable and never offers a refresh; the
// native build registers nothing at all.

import { useCallback, useEffect, useState } from 'react';

import { getBuildTarget } from '../../shell';

export interface SwUpdatePrompt {
  needRefresh: boolean;
  reloadToUpdate(): void;
}

/** What a service-worker registration module hands back: activates the waiting worker and reloads. */
export type UpdateServiceWorker = (reloadPage?: boolean) => Promise<void>;
export type RegisterSW = (opts: { onNeedRefresh(): void; onRegisterError(e: unknown): void }) => UpdateServiceWorker;

export interface SwUpdateDeps {
  isWebBuild?: () => boolean;
  /** Loads the registration module; rejects when there is none. */
  loadRegister?: () => Promise<RegisterSW>;
  reload?: () => void;
}

const noRegistrationModule = () => Promise.reject(new Error('no service-worker registration module in this build'));

export function useSwUpdatePrompt(deps: SwUpdateDeps = {}): SwUpdatePrompt {
  const [needRefresh, setNeedRefresh] = useState(false);
  const [update, setUpdate] = useState<UpdateServiceWorker | null>(null);
  const reload = deps.reload ?? (() => window.location.reload());
  const isWeb = (deps.isWebBuild ?? (() => getBuildTarget() !== 'native'))();
  useEffect(() => {
    if (!isWeb) return;
    let live = true;
    (deps.loadRegister ?? noRegistrationModule)()
      .then((register) => {
        if (!live) return;
        try {
          const fn = register({
            onNeedRefresh: () => live && setNeedRefresh(true),
            onRegisterError: (e) => console.warn('[useSwUpdatePrompt] SW registration failed:', e),
          });
          setUpdate(() => fn);
        } catch (e) {
          console.warn('[useSwUpdatePrompt] SW registration failed:', e);
        }
      })
      .catch((e) => console.warn('[useSwUpdatePrompt] virtual:pwa-register unavailable:', e));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [isWeb]);
  const reloadToUpdate = useCallback(() => {
    if (!update) return reload();
    update(true).catch(() => reload());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [update]);
  return { needRefresh, reloadToUpdate };
}
