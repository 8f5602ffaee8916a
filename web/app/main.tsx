// The page's entry module. The composition root runs first: it starts the start-up wipe
// of a hub-served copy before anything else reads storage.

import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';

import '../assets/index.css';

import { EmailActionScreen } from '../core/signin/EmailActionScreen';
import { parseEmailActionLink } from '../core/signin/emailActionLink';
import { retireSyncCloudFlag } from '../core/store/vehicleKeys';
import { getWebStorage } from '../core/base/webStorage';
import { composePage } from './compose';
import { ErrorScreen } from './ErrorScreen';
import { createFrameServices } from './frameServices';
import { startStoredFloodWatch } from './floodWatchService';
import { RootFrame } from './RootFrame';
import { applyWebFontsWhenLoaded, migrateLocalPolling, mountOnce, removeOfflineLeftovers, type RootHolder } from './startup';

composePage(window);

// A flood the page held when its web process ended sounds again now, not after the sign-in.
startStoredFloodWatch();

retireSyncCloudFlag();

const emailAction = parseEmailActionLink(window.location.search);

migrateLocalPolling(getWebStorage());

mountOnce(
  window as unknown as RootHolder<Root>,
  document.getElementById('root'),
  createRoot,
  <StrictMode>
    <ErrorScreen>
      {emailAction ? <EmailActionScreen request={emailAction} /> : <RootFrame services={createFrameServices()} />}
    </ErrorScreen>
  </StrictMode>,
);

applyWebFontsWhenLoaded(document);

void removeOfflineLeftovers({
  serviceWorker: 'serviceWorker' in navigator ? navigator.serviceWorker : null,
  caches: 'caches' in window ? window.caches : null,
});
