// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { FloodReport } from '../../core/alarm/index';
import { WINDOW_EVENTS, raiseWindowEvent } from '../../core/base/windowEvents';
import { startFloodSources } from './floodSources';

const SENSOR = { id: 'sh_1', name: 'Bilge', type: 'shelly_sensor' as const, role: 'Flood Sensor', shellyDeviceId: 'flood-a1', enabled: true };
let reports: FloodReport[];
let stop: () => void;

beforeEach(() => {
  reports = [];
  stop = startFloodSources({ report: (r) => reports.push(r), endSource: () => {} }, { devices: () => [SENSOR, { ...SENSOR, id: 'sh_2', shellyDeviceId: 'off-b2', enabled: false }], activeVid: () => 'v_boat' });
});
afterEach(() => stop());

const status = (deviceId: string, alarm: boolean | undefined) =>
  raiseWindowEvent(WINDOW_EVENTS.shellyStatus, { deviceId, status: alarm === undefined ? { sys: {} } : { 'flood:0': { id: 0, alarm } } });

describe('a Shelly reading as a flood source', () => {
  it('reports when the sensor turns wet, not at every wet reading; dry again, the next wet reports', () => {
    for (const alarm of [false, true, true, undefined, true, false, true]) status('flood-a1', alarm);
    expect(reports).toEqual([
      { vid: 'v_boat', source: 'shelly:flood-a1', deviceId: 'sh_1' },
      { vid: 'v_boat', source: 'shelly:flood-a1', deviceId: 'sh_1' },
    ]);
  });

  it.each([
    { what: 'a device the vessel does not have', id: 'stranger-c3' },
    { what: 'a disabled sensor', id: 'off-b2' },
  ])('a wet reading of $what reports nothing', ({ id }) => {
    status(id, true);
    expect(reports).toEqual([]);
  });
});
