// What the map says about the water it shows: the chip at the bottom right, the "here" line
// of the layers panel, the attribution, and the failure sentences.

import type { ChartState } from './mapGeometry';
import { isChartView, MAP_VIEWS, type MapViewId } from './mapPrefs';

export const DEFAULT_SURVEY_LABEL = 'Survey depth (NOAA/CHS, 1990s) — not a nautical chart';
export const MAP_UNAVAILABLE_TEXT = 'This device can’t display the map. Everything else still works.';
export const MAP_OFFLINE_TEXT = 'Map tiles unavailable offline';

const SURVEY_SHADE_SENTENCE = 'Shaded water past the dashed line is survey depth (NOAA/CHS, 1990s), not a chart';

/** The chip at the map's bottom right, or null for none. */
export function mapChipText(
  view: MapViewId,
  state: ChartState,
  surveyFlag: boolean,
  surveyLabel: string = DEFAULT_SURVEY_LABEL,
): string | null {
  if (surveyFlag && (isChartView(view) || view === 'relief')) return surveyLabel;
  if (view === 'relief') return 'Survey relief, not a nautical chart';
  if (!isChartView(view)) return null;
  switch (state) {
    case 'none':
      return 'No nautical chart for this area';
    case 'partial':
      return 'Hatched areas: no nautical chart';
    case 'failed':
      return 'Chart did not load here';
    default:
      return null;
  }
}

function chartHereText(state: ChartState, surveyFlag: boolean): string {
  switch (state) {
    case 'charted':
      return surveyFlag
        ? `Chart here: NOAA ENC · charted depths and aids. ${SURVEY_SHADE_SENTENCE}.`
        : 'Chart here: NOAA ENC · charted depths and aids';
    case 'partial':
      return surveyFlag
        ? `Chart here: NOAA ENC where charted. ${SURVEY_SHADE_SENTENCE}; hatched paper has no data at all, which is not the same as deep enough.`
        : 'Chart here: NOAA ENC where charted. Hatched paper has no nautical chart, which is not the same as deep enough.';
    case 'none':
      return surveyFlag
        ? 'No nautical chart here. Shaded water is survey depth (NOAA/CHS, 1990s), not a chart; hatched paper has no data at all, not open water.'
        : 'No nautical chart here. Hatched paper means nothing is charted, not open water.';
    case 'failed':
      return 'Chart tiles did not load for this view.';
    case 'zoomed-out':
      return 'Zoom in to see the chart. This far out the map is a street map.';
    case 'raster':
      return "Chart here: NOAA's own chart render";
    case 'pending':
      return 'Checking chart coverage…';
  }
}

/** The layers panel's line about what the view shows here. */
export function mapHereText(view: MapViewId, state: ChartState, surveyFlag: boolean): string {
  switch (view) {
    case 'satellite':
      return 'Satellite: USGS/USDA imagery · US only · blurs past zoom 16';
    case 'street':
      return 'Street: OpenStreetMap · worldwide · no depths';
    case 'relief':
      return surveyFlag
        ? 'Relief: NOAA NCEI survey model, with Great Lakes survey depth (NOAA/CHS, 1990s) · not a chart'
        : 'Relief: NOAA NCEI survey model · not a chart';
    case 'hybrid': {
      const chart = chartHereText(state, surveyFlag);
      const over = chart.startsWith('Chart here: ') ? `the chart over the water: ${chart.slice('Chart here: '.length)}` : chart;
      return `Hybrid: satellite photo (USGS/USDA · US only · blurs past zoom 16) with ${over}`;
    }
    case 'chart':
      return chartHereText(state, surveyFlag);
  }
}

export interface AttributionInput {
  view: MapViewId;
  seamarks: boolean;
  ienc: boolean;
  /** The vector street style has loaded and is drawn. */
  streetStyleInUse: boolean;
}

/** Whether the seamark overlay is drawn: when it is on, outside the chart views. */
export function seamarksDrawn(view: MapViewId, seamarks: boolean): boolean {
  return seamarks && !isChartView(view);
}

export function mapAttribution({ view, seamarks, ienc, streetStyleInUse }: AttributionInput): string {
  let base = MAP_VIEWS.find((v) => v.id === view)?.attribution ?? '';
  if (streetStyleInUse && view !== 'satellite') base = base.replace('© OpenStreetMap', '© OpenStreetMap · OpenFreeMap');
  const parts = [base];
  if (seamarksDrawn(view, seamarks)) parts.push('OpenSeaMap');
  if (ienc) parts.push('USACE IENC');
  const text = parts.join(' · ');
  return isChartView(view) || ienc ? `${text} — not for navigation` : text;
}
