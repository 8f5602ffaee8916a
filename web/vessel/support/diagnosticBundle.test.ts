import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { buildDiagnosticBundle, diagnosticDevice, shareOrCopy } from './diagnosticBundle';

describe('the diagnostics bundle', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    setWebStorage(storage);
  });
  afterEach(() => setWebStorage(null));

  it('never carries planted secrets, credentials or positions', () => {
    storage.setItem('sh_local_password', 'Kq7mNp2xSECRET');
    storage.setItem('net_cred_r1', JSON.stringify({ password: 'routerPASS99' }));
    storage.setItem('sh_api_tokens', JSON.stringify([{ token: 'tok_APITOKEN42' }]));
    storage.setItem('sh_webhook_secret', 'wh_WEBHOOKSECRET');
    storage.setItem(
      'lt_devices',
      JSON.stringify([
        { id: 'r1', name: 'Router', type: 'network_device', role: 'Router', netVendor: 'glinet', password: 'routerPASS99', lat: 43.65, netProvidesGps: true, enabled: false },
      ]),
    );
    storage.setItem(
      'lt_event_log_r1',
      JSON.stringify([{ ts: 1_700_000_000_000, type: 'info', message: 'Fix at 43.6532, -79.3832 with sh_local_password=Kq7mNp2xSECRET' }]),
    );
    const text = buildDiagnosticBundle({ uid: 'olga', arch: 'x86_64', now: 1_700_000_000_000 });
    for (const secret of ['Kq7mNp2xSECRET', 'routerPASS99', 'tok_APITOKEN42', 'wh_WEBHOOKSECRET', '43.65', '79.3832']) {
      expect(text).not.toContain(secret);
    }
    expect(text).toContain('• Router — network_device / Router [r1]');
    expect(text).toContain('  netVendor=glinet netProvidesGps=true enabled=false');
    expect(text).toContain('  2023-11-14T22:13:20.000Z  info  Fix at [location] with sh_local_password=[redacted]');
    expect(text.split('\n').slice(0, 3)).toEqual(['Quaybright — diagnostic bundle', 'generated: 2023-11-14T22:13:20.000Z', '']);
    expect(text).toContain('architecture: x86_64');
    expect(text).toContain('uid: olga');
  });

  it('says so when nothing is configured', () => {
    const text = buildDiagnosticBundle({ uid: null, arch: null, now: 0 });
    expect(text).toContain('— Devices (0) —\n(none configured)');
    expect(text).toContain('uid: (signed out)');
    expect(text).toContain('architecture: (not reported by this build)');
  });

  it('copies only whitelisted device fields', () => {
    expect(diagnosticDevice({ id: 'd', type: 't', role: 'r', name: 'n', hubRole: false, gpsPrimary: true, netGpsKind: 'usb', devicePassword: 'x', enabled: true })).toEqual({
      id: 'd',
      type: 't',
      role: 'r',
      name: 'n',
      gpsPrimary: true,
      gpsKind: 'usb',
    });
  });
});

describe('shareOrCopy', () => {
  it.each([
    { name: 'a share sheet', nav: () => ({ share: vi.fn(async () => {}), clipboard: { writeText: vi.fn(async () => {}) } }), want: 'shared' },
    { name: 'a dismissed sheet', nav: () => ({ share: vi.fn(async () => Promise.reject(new DOMException('no', 'AbortError'))) }), want: 'shared' },
    { name: 'a web view without a share sheet', nav: () => ({ clipboard: { writeText: vi.fn(async () => {}) } }), want: 'copied' },
    { name: 'a refused sheet', nav: () => ({ share: vi.fn(async () => Promise.reject(new DOMException('no', 'NotAllowedError'))), clipboard: { writeText: vi.fn(async () => {}) } }), want: 'copied' },
    { name: 'neither', nav: () => ({}), want: 'failed' },
    { name: 'a refused clipboard', nav: () => ({ clipboard: { writeText: vi.fn(async () => Promise.reject(new Error('denied'))) } }), want: 'failed' },
  ])('$name → $want', async ({ nav, want }) => expect(await shareOrCopy('bundle', nav())).toBe(want));
});
