// @vitest-environment jsdom
import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { GpsSourceRecord } from '../position/sources';
import { AddGpsSourceDialog, type GpsDialogDeps } from './AddGpsSourceDialog';
import { button as findButton, cleanup, click as clickOn, mountRoot, text, typeNow } from '../../core/base/testing/dom';

vi.mock('../map/MiniMap', () => ({ MiniMap: () => null }));

let host: HTMLElement;
let root: Root;
beforeEach(() => {
  ({ host, root } = mountRoot());
});
afterEach(() => {
  cleanup();
});

const button = (label: string) => findButton(label, { match: 'includes' })!;
const click = (label: string) => clickOn(button(label), label);
const input = (label: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))?.querySelector('input') as HTMLInputElement;
const type = (label: string, value: string) => typeNow(input(label), value);
const select = (label: string) => [...host.querySelectorAll('label')].find((l) => l.textContent?.startsWith(label))?.querySelector('select') as HTMLSelectElement | undefined;
async function choose(label: string, value: string) {
  const el = select(label)!;
  await act(async () => {
    el.value = value;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
}

function deps(over: Partial<GpsDialogDeps> = {}) {
  const added: GpsSourceRecord[] = [];
  const d: Partial<GpsDialogDeps> = {
    probeHub: async () => ({ reachable: true, status: { capabilities: ['gps_discover'] } }),
    hubGpsDiscover: async () => [],
    hubGpsConfigure: async () => ({}),
    readGpsSourceFix: async () => ({ lat: 43.65, lon: -79.4, acc: 6.4 }),
    writeRouterCredential: vi.fn(),
    addDevice: (r) => void added.push(r),
    newId: () => 'mgt_gps_123456789',
    inDesktopShell: () => false,
    vesselHasHub: () => true,
    isModemGpsOff: () => false,
    ...over,
  };
  return { d, added };
}

async function open(lanReach: boolean, d: Partial<GpsDialogDeps>) {
  await act(async () => root.render(<AddGpsSourceDialog onClose={() => {}} lanReach={lanReach} deps={d} />));
}

describe('the Add GPS / Location Source dialog', () => {
  it('in a browser, routers on the LAN that only this device could read are disabled, with the reason', async () => {
    await open(false, deps().d);
    const kinds = [...host.querySelectorAll('.gps-kind')] as HTMLButtonElement[];
    expect(kinds.map((k) => [k.querySelector('span')?.textContent, k.disabled])).toEqual([
      ['🛰️ Peplink router GPS', true],
      ['📡 Cradlepoint router GPS', false],
      ['🛰️ Starlink GPS', true],
      ['⚓ NMEA 0183 over TCP/UDP', false],
    ]);
    expect(kinds[0].title).toBe('Reading a router on your local network needs the desktop or mobile app.');
  });

  it('the hub’s search finds three NMEA sources and fills in the one with a fix', async () => {
    const { d } = deps({
      hubGpsDiscover: async () => [
        { protocol: 'tcp', host: '192.168.1.20', port: 10110, sentences: ['GGA'], fix: null },
        { protocol: 'udp', host: '192.168.1.21', port: 2000, sentences: ['RMC', 'GGA'], fix: { lat: 43.65, lon: -79.4 } },
        { protocol: 'tcp', host: '192.168.1.22', port: 10110, sentences: [], fix: null },
      ],
    });
    await open(false, d);
    await click('NMEA 0183');
    await click('Find NMEA on the network');
    expect(host.querySelectorAll('.gps-found')).toHaveLength(3);
    expect(input('Source address').value).toBe('192.168.1.21');
    expect(input('Port').value).toBe('2000');
    expect((host.querySelector('select') as HTMLSelectElement).value).toBe('udp');
    expect(text()).toContain('no fix yet');
  });

  it('a hub that refuses a router this device cannot read adds nothing and says why', async () => {
    const { d, added } = deps({ hubGpsConfigure: async () => Promise.reject(new Error('hub offline')) });
    await open(false, d);
    await click('Cradlepoint');
    type('Router address', '192.168.0.1');
    await click('Add Source');
    expect(text()).toContain("Couldn't hand this to the vessel's hub (hub offline). From here the hub must read it; add it from the desktop app instead.");
    expect(added).toEqual([]);
  });

  it('a hub that refuses a router this device can read: added here, and the completion says so', async () => {
    const { d, added } = deps({ hubGpsConfigure: async () => Promise.reject(new Error('hub offline')) });
    await open(true, d);
    await click('Cradlepoint');
    type('Router address', '192.168.0.1');
    await click('Add Source');
    expect(added).toMatchObject([{ id: 'mgt_gps_123456789', gpsSource: 'cradlepoint', gpsViaHub: false, gpsPollSec: 120 }]);
    expect(text()).toContain('✅ GPS Source Added!');
    expect(text()).toContain("Couldn't hand this to the vessel's hub (hub offline) — this device will poll it instead.");
    expect(d.writeRouterCredential).toHaveBeenCalledWith('mgt_gps_123456789', { username: 'admin', password: '' });
  });

  it('in the desktop app, a live NMEA feed on a vessel with a hub is read by this computer unless the hub is chosen', async () => {
    for (const reader of ['here', 'hub'] as const) {
      const { d, added } = deps({ inDesktopShell: () => true, hubGpsConfigure: vi.fn(async () => ({})) });
      await open(true, d);
      await click('NMEA 0183');
      expect(select('Read by')!.value).toBe('here');
      type('Source address', '192.168.1.20');
      await choose('Update mode', 'listen');
      if (reader === 'hub') await choose('Read by', 'hub');
      // The update mode is this computer's: it is not offered for a feed the hub reads.
      expect(!!select('Update mode')).toBe(reader === 'here');
      await click('Add Source');
      expect(d.hubGpsConfigure).toHaveBeenCalledTimes(reader === 'hub' ? 1 : 0);
      expect(added).toMatchObject([reader === 'here' ? { gpsViaHub: false, gpsMode: 'listen' } : { gpsViaHub: true, gpsMode: 'poll' }]);
      expect(text()).toContain(
        reader === 'here'
          ? 'This computer reads the NMEA feed at 192.168.1.20:10110 over TCP continuously while the app is open'
          : 'Your hub reads the NMEA feed at 192.168.1.20:10110 over TCP from now on',
      );
      expect(text()).not.toContain('router sign-in');
      cleanup();
      ({ host, root } = mountRoot());
    }
  });

  it('on a vessel without a hub the dialog neither asks a hub nor speaks of one', async () => {
    const probe = vi.fn(async () => ({ reachable: true as const, status: { capabilities: ['gps_discover'] } }));
    const { d, added } = deps({ inDesktopShell: () => true, vesselHasHub: () => false, probeHub: probe, hubGpsConfigure: vi.fn(async () => ({})) });
    await open(true, d);
    // What the dialog itself says (the kinds' own blurbs aside: a Starlink is read by a hub
    // wherever it is).
    const words = () => {
      const copy = host.cloneNode(true) as HTMLElement;
      copy.querySelectorAll('.gps-kinds').forEach((k) => k.remove());
      return copy.textContent ?? '';
    };
    const said = [words()];
    await click('NMEA 0183');
    said.push(words());
    expect(select('Read by')).toBeUndefined();
    type('Source address', '192.168.1.20');
    await click('Add Source');
    said.push(words());
    expect(said[2]).toContain('This computer reads the NMEA feed at 192.168.1.20:10110 over TCP');
    expect(probe).not.toHaveBeenCalled();
    expect(d.hubGpsConfigure).not.toHaveBeenCalled();
    expect(added).toMatchObject([{ gpsSource: 'nmea', gpsViaHub: false }]);
    for (const t of said) expect(t).not.toMatch(/\bhub\b/i);
  });

  it('a test reads the typed source and shows the fix with its accuracy', async () => {
    const read = vi.fn(async (_source: GpsSourceRecord) => ({ lat: 43.65, lon: -79.4, acc: 6.4 }));
    await open(true, deps({ readGpsSourceFix: read }).d);
    await click('Peplink');
    expect(button('🧪 Test').disabled).toBe(true);
    type('Router address', '10.0.0.1');
    await click('🧪 Test');
    expect(read.mock.calls[0][0]).toMatchObject({ gpsSource: 'peplink', gpsHost: '10.0.0.1', gpsPort: 443 });
    expect(text()).toMatch(/✓ Fix acquired: .+ \(±6 m\)/);
  });
});
