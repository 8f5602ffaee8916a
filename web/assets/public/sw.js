// A service worker that removes itself. Older web builds registered a caching worker;
// a browser that still runs one gets this file on its next update check, and this
// worker then takes over, unregisters, drops every cache and reloads the open windows
// so they come back uncontrolled and fresh from the network. The native build never
// registers it.
self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      await self.registration.unregister();
      // Caches go before the reload, so the reloaded windows cannot be served stale copies.
      const keys = await caches.keys();
      await Promise.all(keys.map((key) => caches.delete(key)));
      const windows = await self.clients.matchAll({ type: 'window' });
      await Promise.all(windows.map((client) => client.navigate(client.url).catch(() => undefined)));
    })(),
  );
});
