import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { writeConfigBase } from '../../core/configSync/configSyncBase';
import { resetCloudStartupState, updateCloudStartupState } from '../../core/configSync/configSyncStartup';
import { attachFeed } from '../../core/feed';
import { feedRig } from '../../core/feed/testing/feedTestKit';
import { SECRET_SAMPLES } from '../../core/diagnostics/testing/secretSamples';
import { buildDiagnosticBundle, diagnosticDevice, formatDiagnosticBundle, shareOrCopy, type BundleInput } from './diagnosticBundle';

const syncBlock = (text: string) => {
  const lines = text.split('\n');
  const from = lines.indexOf('— Cloud sync —') + 1;
  return lines.slice(from, lines.indexOf('', from));
};

describe('the diagnostics bundle', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
    setWebStorage(storage);
  });
  afterEach(() => {
    resetCloudStartupState();
    setWebStorage(null);
  });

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

  it('carries every secret form of an event message or a sync error redacted', () => {
    const input: BundleInput = {
      now: 0,
      appVersion: '1.0.0',
      buildSha: null,
      buildTarget: 'native',
      arch: null,
      userAgent: null,
      timeZone: null,
      online: true,
      uid: null,
      installId: null,
      vessel: { id: 'v1', type: 'boat' },
      sync: {
        localVessels: 1,
        pendingCreates: 0,
        tombstones: 0,
        activeTombstoned: false,
        cloudList: { state: 'failed', error: SECRET_SAMPLES.map((c) => c.text).join(' | ') },
        feed: null,
        userTopic: { status: 'error', error: SECRET_SAMPLES.map((c) => c.text).join(' | ') },
        activeDocSeen: false,
        activeConfigBase: false,
      },
      devices: SECRET_SAMPLES.map((c, i) => ({ record: { id: `d${i}`, type: 't', name: `n${i}` }, events: [{ ts: 0, type: 'info', message: c.text }] })),
    };
    const text = formatDiagnosticBundle(input);
    for (const c of SECRET_SAMPLES) {
      for (const secret of c.secrets) expect(text, c.name).not.toContain(secret);
      expect(text, c.name).toContain(`  1970-01-01T00:00:00.000Z  info  ${c.want}`);
    }
  });

  it('says so when nothing is configured', () => {
    const text = buildDiagnosticBundle({ uid: null, arch: null, now: 0 });
    expect(text).toContain('— Devices (0) —\n(none configured)');
    expect(text).toContain('uid: (signed out)');
    expect(text).toContain('architecture: (not reported by this build)');
  });

  it('reads the sync lines from the vessel store, the cloud vessel list and the feed', async () => {
    storage.setItem('lt_vehicles', JSON.stringify({ v_a: { id: 'v_a', config: {} }, v_b: { id: 'v_b', config: {} } }));
    storage.setItem('lt_active_vehicle_id', 'v_a');
    storage.setItem('lt_deleted_vehicles', JSON.stringify(['v_old', 'v_a']));
    writeConfigBase('v_a', { rev: 4, values: {} });
    updateCloudStartupState({ list: 'loaded', listCount: 3, listPartial: true, listError: 'unavailable', activeDocSeenFor: 'v_a' });
    const rig = feedRig();
    const detach = attachFeed(rig.feed);
    try {
      await rig.connect();
      expect(syncBlock(buildDiagnosticBundle({ uid: 'olga', arch: null, now: 0 }))).toEqual([
        'local vessels: 2',
        'pending creates: 0',
        'tombstones: 2',
        'active vessel tombstoned: yes',
        'cloud vessel list: loaded (3) partial error=unavailable',
        'feed: ready',
        'user topic: cold',
        'active vessel cloud doc seen: yes',
        'active vessel config base: yes',
      ]);
    } finally {
      detach();
      rig.feed.stop();
    }
  });

  it('signed out and without a feed, the list is unknown and there is no feed', () => {
    storage.setItem('lt_vehicles', JSON.stringify({ v_a: { id: 'v_a', config: {} } }));
    storage.setItem('lt_active_vehicle_id', 'v_a');
    updateCloudStartupState({ activeDocSeenFor: 'v_other' });
    expect(syncBlock(buildDiagnosticBundle({ uid: null, arch: null, now: 0 }))).toEqual([
      'local vessels: 1',
      'pending creates: 0',
      'tombstones: 0',
      'active vessel tombstoned: no',
      'cloud vessel list: unknown',
      'feed: (no feed)',
      'user topic: (no feed)',
      'active vessel cloud doc seen: no',
      'active vessel config base: no',
    ]);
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
