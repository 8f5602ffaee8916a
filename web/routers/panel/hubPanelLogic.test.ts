import { describe, expect, it } from 'vitest';

import { hubGpsLine, hubPanelHeader, hubStatusLines, readHubRouterEntry } from './hubPanelLogic';

const NOW = 1_700_000_000_000;
const entry = (raw: Record<string, unknown>, vendor = 'cradlepoint') => readHubRouterEntry({ id: 'r1', ...raw }, vendor);

describe('hub router status', () => {
  it.each([
    [
      'a modem with a good signal and a SIM problem',
      { modem: { carrier: 'T-Mobile', mode: 'LTE', rsrp: -90, sinr: 12, sim: 'locked', txBytes: 3 * 1_048_576, rxBytes: 2 * 1_048_576 }, wan: { wan: 'lte', up: true, ip: '10.1.2.3' } },
      ['Router', '▂▄▆ T-Mobile · LTE · RSRP -90 dBm · SINR 12 dB · SIM locked', 'WAN: lte · up · 10.1.2.3 · 5 MB since the modem last reset'],
    ],
    ['a modem with no signal and no WAN', { modem: { rsrp: -130 } }, ['Router', '— No carrier · RSRP -130 dBm', 'WAN: unknown']],
    ['nothing read', {}, ['Router', 'No read yet — the hub reads it on its next pass.']],
    [
      'a read error after a good read',
      { error: 'timeout', okAtMs: NOW - 10 * 60_000, probe: { model: 'IBR900', firmware: '7.2' } },
      ['IBR900 · firmware 7.2', '⚠️ The hub could not read it: timeout (last good read 10 min ago)'],
    ],
  ])('%s', (_name, state, lines) => {
    expect(hubStatusLines(entry({ state }), {}, 'cradlepoint', NOW)).toEqual(lines);
  });

  it('an outage comes before the dish link state', () => {
    const e = entry({ capabilities: ['dish'], state: { wan: { up: true }, dish: { outage: 'NO_SATS', latencyMs: 41.6, uptimeS: 7300, downMbps: 120, alerts: ['thermal'] } } }, 'starlink');
    expect(hubStatusLines(e, {}, 'starlink', NOW)).toEqual([
      'Router',
      '⚠️ Outage — NO_SATS · latency 42 ms',
      'Obstruction: unknown · 120 Mbps down / ? Mbps up · up 2 h',
      'Dish alerts: thermal',
    ]);
  });

  it.each([
    ['off', { gpsEnabled: false, gpsSupported: 'yes' }, {}, 'GPS: off'],
    ['no GPS', { gpsEnabled: true, gpsSupported: 'no' }, {}, 'GPS: requested, but this router reports that it has no GPS — the hub is not polling it'],
    ['a fix', { gpsEnabled: true, state: { fix: { lat: 47.123456, lon: -122.5 }, okAtMs: NOW } }, {}, 'GPS: fix 47.12346, -122.50000 · read just now'],
    ['switched off on the router', { gpsEnabled: false }, { netProvidesGps: true }, 'GPS: requested, but the router reports it off'],
    ['waiting', { gpsEnabled: true }, {}, 'GPS: on, no fix yet'],
  ])('GPS line: %s', (_name, raw, record, line) => {
    expect(hubGpsLine(entry(raw), record, 'cradlepoint', NOW)).toBe(line);
  });

  it('the header says who signs in', () => {
    expect(hubPanelHeader(entry({ pollSecs: 120 }), 'peplink')).toBe(
      "Managed by the vessel's hub — it signs in, reads this router every 2 min and reports for it.",
    );
  });
});
