// Person photos, vessel photos and vessel cards, each fetched at most once per key for the
// page's lifetime (a failure is remembered too) and shared by every screen that shows them.
// The photos are kept as object URLs, never released: a screen drawn again shows them at once.

import { useEffect, useState } from 'react';

import { fetchPersonPhoto } from './personCalls';
import { fetchVesselCard, fetchVesselPhoto } from './vesselCalls';
import { communityEnvironment } from '../communityEnvironment';
import type { VesselCard } from './profileRecords';

class OnceCache<T> {
  private readonly loaded = new Map<string, T>();
  private readonly loading = new Map<string, Promise<T>>();

  peek(key: string): T | undefined {
    return this.loaded.get(key);
  }

  get(key: string, load: () => Promise<T>): Promise<T> {
    if (this.loaded.has(key)) return Promise.resolve(this.loaded.get(key) as T);
    let running = this.loading.get(key);
    if (!running) {
      running = load().then((value) => {
        this.loaded.set(key, value);
        this.loading.delete(key);
        return value;
      });
      this.loading.set(key, running);
    }
    return running;
  }
}

const personPhotos = new OnceCache<string | null>();
const vesselPhotos = new OnceCache<string | null>();
const vesselCards = new OnceCache<VesselCard | null>();

const asUrl = async (blob: Promise<Blob | null>) => {
  const b = await blob.catch(() => null);
  return b ? communityEnvironment().objectUrl(b) : null;
};

function useCached<T>(cache: OnceCache<T | null>, key: string | null, load: () => Promise<T | null>): T | null {
  const [value, setValue] = useState<T | null>(() => (key ? (cache.peek(key) ?? null) : null));
  useEffect(() => {
    if (!key) {
      setValue(null);
      return;
    }
    let live = true;
    setValue(cache.peek(key) ?? null);
    void cache.get(key, load).then((v) => {
      if (live) setValue(v);
    });
    return () => {
      live = false;
    };
    // `load` follows the key, so the key alone says when to load again.
  }, [key]);
  return value;
}

/** The person's photo URL once loaded; a new `version` fetches it again (after an upload). */
export function usePersonPhoto(uid: string | null, version = 0): string | null {
  const key = uid ? `${uid}#${version}` : null;
  return useCached(personPhotos, key, () => asUrl(fetchPersonPhoto(uid ?? '')));
}

/** The vessel's photo as the viewing vessel sees it. */
export function useVesselPhoto(vid: string | null, asVid: string | null): string | null {
  const key = vid && asVid ? `${asVid}→${vid}` : null;
  return useCached(vesselPhotos, key, () => asUrl(fetchVesselPhoto(vid ?? '', asVid ?? '')));
}

/** The vessel's card as the viewing vessel sees it; null while loading and when absent. */
export function useVesselCard(vid: string | null, asVid: string | null): VesselCard | null {
  const key = vid && asVid ? `${asVid}→${vid}` : null;
  return useCached(vesselCards, key, () => fetchVesselCard(vid ?? '', asVid ?? '').catch(() => null));
}
