import { describe, expect, it } from 'vitest';

import type { ChartState } from './mapGeometry';
import type { MapViewId } from './mapPrefs';
import { mapAttribution, mapChipText, mapHereText } from './mapTexts';

describe('the chip', () => {
  it.each([
    { view: 'chart', state: 'none', survey: false, want: 'No nautical chart for this area' },
    { view: 'hybrid', state: 'partial', survey: false, want: 'Hatched areas: no nautical chart' },
    { view: 'chart', state: 'failed', survey: false, want: 'Chart did not load here' },
    { view: 'chart', state: 'charted', survey: false, want: null },
    { view: 'chart', state: 'zoomed-out', survey: false, want: null },
    { view: 'chart', state: 'none', survey: true, want: 'Survey depth (NOAA/CHS, 1990s) — not a nautical chart' },
    { view: 'relief', state: 'pending', survey: false, want: 'Survey relief, not a nautical chart' },
    { view: 'relief', state: 'pending', survey: true, want: 'Survey depth (NOAA/CHS, 1990s) — not a nautical chart' },
    { view: 'street', state: 'none', survey: true, want: null },
    { view: 'satellite', state: 'failed', survey: false, want: null },
  ] as { view: MapViewId; state: ChartState; survey: boolean; want: string | null }[])('$view, $state, survey $survey', ({ view, state, survey, want }) =>
    expect(mapChipText(view, state, survey)).toBe(want),
  );

  it('uses the survey metadata’s own label', () => expect(mapChipText('chart', 'none', true, 'Lake survey')).toBe('Lake survey'));
});

describe('the here line', () => {
  it.each([
    { view: 'satellite', state: 'charted', survey: false, want: 'Satellite: USGS/USDA imagery · US only · blurs past zoom 16' },
    { view: 'street', state: 'charted', survey: true, want: 'Street: OpenStreetMap · worldwide · no depths' },
    { view: 'relief', state: 'pending', survey: false, want: 'Relief: NOAA NCEI survey model · not a chart' },
    { view: 'relief', state: 'pending', survey: true, want: 'Relief: NOAA NCEI survey model, with Great Lakes survey depth (NOAA/CHS, 1990s) · not a chart' },
    { view: 'chart', state: 'charted', survey: false, want: 'Chart here: NOAA ENC · charted depths and aids' },
    {
      view: 'chart',
      state: 'charted',
      survey: true,
      want: 'Chart here: NOAA ENC · charted depths and aids. Shaded water past the dashed line is survey depth (NOAA/CHS, 1990s), not a chart.',
    },
    { view: 'chart', state: 'partial', survey: false, want: 'Chart here: NOAA ENC where charted. Hatched paper has no nautical chart, which is not the same as deep enough.' },
    {
      view: 'chart',
      state: 'partial',
      survey: true,
      want: 'Chart here: NOAA ENC where charted. Shaded water past the dashed line is survey depth (NOAA/CHS, 1990s), not a chart; hatched paper has no data at all, which is not the same as deep enough.',
    },
    { view: 'chart', state: 'none', survey: false, want: 'No nautical chart here. Hatched paper means nothing is charted, not open water.' },
    {
      view: 'chart',
      state: 'none',
      survey: true,
      want: 'No nautical chart here. Shaded water is survey depth (NOAA/CHS, 1990s), not a chart; hatched paper has no data at all, not open water.',
    },
    { view: 'chart', state: 'failed', survey: false, want: 'Chart tiles did not load for this view.' },
    { view: 'chart', state: 'zoomed-out', survey: false, want: 'Zoom in to see the chart. This far out the map is a street map.' },
    { view: 'chart', state: 'raster', survey: false, want: "Chart here: NOAA's own chart render" },
    { view: 'chart', state: 'pending', survey: false, want: 'Checking chart coverage…' },
    {
      view: 'hybrid',
      state: 'charted',
      survey: false,
      want: 'Hybrid: satellite photo (USGS/USDA · US only · blurs past zoom 16) with the chart over the water: NOAA ENC · charted depths and aids',
    },
    {
      view: 'hybrid',
      state: 'failed',
      survey: false,
      want: 'Hybrid: satellite photo (USGS/USDA · US only · blurs past zoom 16) with Chart tiles did not load for this view.',
    },
  ] as { view: MapViewId; state: ChartState; survey: boolean; want: string }[])('$view, $state, survey $survey', ({ view, state, survey, want }) =>
    expect(mapHereText(view, state, survey)).toBe(want),
  );
});

describe('the attribution', () => {
  it.each([
    { view: 'chart', seamarks: true, ienc: false, street: false, want: '© OpenStreetMap · NOAA — not for navigation' },
    { view: 'chart', seamarks: true, ienc: false, street: true, want: '© OpenStreetMap · OpenFreeMap · NOAA — not for navigation' },
    { view: 'hybrid', seamarks: false, ienc: true, street: true, want: 'USGS/USDA imagery · © OpenStreetMap · OpenFreeMap · NOAA · USACE IENC — not for navigation' },
    { view: 'satellite', seamarks: true, ienc: false, street: true, want: 'USGS/USDA imagery · OpenSeaMap' },
    { view: 'street', seamarks: true, ienc: false, street: false, want: '© OpenStreetMap · OpenSeaMap' },
    { view: 'street', seamarks: false, ienc: true, street: true, want: '© OpenStreetMap · OpenFreeMap · USACE IENC — not for navigation' },
    { view: 'relief', seamarks: false, ienc: false, street: false, want: '© OpenStreetMap · NOAA NCEI' },
  ] as { view: MapViewId; seamarks: boolean; ienc: boolean; street: boolean; want: string }[])(
    '$view, seamarks $seamarks, inland $ienc, street style $street',
    ({ view, seamarks, ienc, street, want }) => expect(mapAttribution({ view, seamarks, ienc, streetStyleInUse: street })).toBe(want),
  );
});
