import { describe, expect, it } from 'vitest';

import { SyncBanner } from './configSyncEngine';

describe('the sync banner', () => {
  it('a dismissed failure met again stays away; another message shows, and after it the first again', () => {
    const banner = new SyncBanner();
    const seen: (string | null)[] = [];
    banner.subscribe((m) => seen.push(m));
    banner.show('Cloud sync failed: Try later.');
    banner.dismiss();
    // The same push fails again on the next change.
    banner.show('Cloud sync failed: Try later.');
    expect(banner.message()).toBeNull();
    banner.show('Not saved: anchor watch changed on another device first, so that version was kept.');
    expect(banner.message()).toBe('Not saved: anchor watch changed on another device first, so that version was kept.');
    banner.show('Cloud sync failed: Try later.');
    expect(banner.message()).toBe('Cloud sync failed: Try later.');
    expect(seen).toEqual([
      'Cloud sync failed: Try later.',
      null,
      'Not saved: anchor watch changed on another device first, so that version was kept.',
      'Cloud sync failed: Try later.',
    ]);
  });

  it('a new session forgets what was dismissed', () => {
    const banner = new SyncBanner();
    banner.show('Cloud sync failed: Try later.');
    banner.dismiss();
    banner.clear();
    banner.show('Cloud sync failed: Try later.');
    expect(banner.message()).toBe('Cloud sync failed: Try later.');
  });
});
