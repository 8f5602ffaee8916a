// @vitest-environment jsdom
import { describe, expect, it, vi, type Mock } from 'vitest';

import { MemoryStorage } from '../core/base/webStorage';
import { applyWebFontsWhenLoaded, migrateLocalPolling, mountOnce, removeOfflineLeftovers, type RootHolder } from './startup';

describe('local polling migration', () => {
  const valve = (enabled?: boolean) => ({ id: 'mgt_lt_1', type: 'linktap_valve', ...(enabled === undefined ? {} : { enabled }) });
  const sensor = { id: 'mgt_sh_1', type: 'shelly_sensor', enabled: true };
  it.each([
    { name: 'no devices at all', devices: undefined, gateway: '192.168.1.9', want: 'true' },
    { name: 'no valve, only a sensor', devices: [sensor], gateway: '192.168.1.9', want: 'true' },
    { name: 'one valve without the flag', devices: [valve()], gateway: '192.168.1.9', want: 'true' },
    { name: 'one disabled valve', devices: [valve(false)], gateway: '192.168.1.9', want: null },
    { name: 'a disabled and an enabled valve', devices: [valve(false), valve(true)], gateway: '10.0.0.2', want: 'true' },
    { name: 'no gateway address', devices: [valve(true)], gateway: undefined, want: null },
    { name: 'an empty gateway address', devices: [], gateway: '  ', want: null },
    { name: 'a device list that is not a list', devices: { a: 1 }, gateway: '192.168.1.9', want: 'true' },
    { name: 'a device list that is not JSON', devices: 'not json', gateway: '192.168.1.9', want: 'true' },
  ])('$name', ({ devices, gateway, want }) => {
    const s = new MemoryStorage();
    if (devices !== undefined) s.setItem('lt_devices', typeof devices === 'string' ? devices : JSON.stringify(devices));
    if (gateway !== undefined) s.setItem('lt_gateway_ip', gateway);
    migrateLocalPolling(s);
    expect(s.getItem('lt_is_local_polling')).toBe(want);
  });

  it('leaves an existing choice alone when nothing qualifies', () => {
    const s = new MemoryStorage();
    s.setItem('lt_is_local_polling', 'false');
    s.setItem('lt_devices', JSON.stringify([valve(false)]));
    s.setItem('lt_gateway_ip', '192.168.1.9');
    migrateLocalPolling(s);
    expect(s.getItem('lt_is_local_polling')).toBe('false');
  });

  it('a storage that throws skips the step', () => {
    const broken = new MemoryStorage();
    broken.getItem = () => {
      throw new Error('denied');
    };
    expect(() => migrateLocalPolling(broken)).not.toThrow();
  });
});

describe('mounting once', () => {
  it('a second load of the entry module renders into the kept root', () => {
    const win: RootHolder<{ render: Mock<(node: unknown) => void> }> = {};
    const element = {} as Element;
    const createRoot = vi.fn(() => ({ render: vi.fn<(node: unknown) => void>() }));
    const first = mountOnce(win, element, createRoot, 'tree 1');
    const second = mountOnce(win, element, createRoot, 'tree 2');
    expect(createRoot).toHaveBeenCalledTimes(1);
    expect(second).toBe(first);
    expect(first!.render.mock.calls).toEqual([['tree 1'], ['tree 2']]);
  });

  it('without the mount element nothing is created', () => {
    const createRoot = vi.fn();
    expect(mountOnce({}, null, createRoot, 'tree')).toBeNull();
    expect(createRoot).not.toHaveBeenCalled();
  });
});

describe('service workers and caches', () => {
  it('unregisters every worker and deletes every cache, a failing one included', async () => {
    const unregistered: string[] = [];
    const deleted: string[] = [];
    const reg = (name: string, fails = false) => ({
      unregister: async () => {
        if (fails) throw new Error('busy');
        unregistered.push(name);
        return true;
      },
    });
    await removeOfflineLeftovers({
      serviceWorker: { getRegistrations: async () => [reg('a'), reg('b', true), reg('c')] },
      caches: {
        keys: async () => ['v1', 'v2'],
        delete: async (n) => {
          deleted.push(n);
          return true;
        },
      },
    });
    expect(unregistered).toEqual(['a', 'c']);
    expect(deleted).toEqual(['v1', 'v2']);
  });

  it.each([
    ['a web view without either interface', {}],
    ['interfaces that reject', { serviceWorker: { getRegistrations: () => Promise.reject(new Error('insecure')) }, caches: { keys: () => Promise.reject(new Error('no')), delete: async () => true } }],
    ['interfaces that throw', { serviceWorker: { getRegistrations: () => { throw new Error('insecure'); } } }],
  ])('%s: nothing fails', async (_, env) => {
    await expect(removeOfflineLeftovers(env as never)).resolves.toBeUndefined();
  });
});

describe('web fonts', () => {
  function pageWithFontLink(loaded: boolean): { doc: Document; link: HTMLLinkElement } {
    const doc = document.implementation.createHTMLDocument('page');
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.media = 'print';
    link.setAttribute('data-qb-web-fonts', '');
    if (loaded) Object.defineProperty(link, 'sheet', { value: {} });
    doc.head.append(link);
    return { doc, link };
  }

  it('applies the stylesheet only once it has arrived', () => {
    const { doc, link } = pageWithFontLink(false);
    applyWebFontsWhenLoaded(doc);
    expect(link.media).toBe('print');
    link.dispatchEvent(new Event('error'));
    expect(link.media).toBe('print');
    link.dispatchEvent(new Event('load'));
    expect(link.media).toBe('all');
  });

  it('applies a stylesheet that arrived before the entry ran at once', () => {
    const { doc, link } = pageWithFontLink(true);
    applyWebFontsWhenLoaded(doc);
    expect(link.media).toBe('all');
  });

  it('does nothing on a page without the link', () => {
    expect(() => applyWebFontsWhenLoaded(document.implementation.createHTMLDocument('bare'))).not.toThrow();
  });
});
