// The sentences the depth check panel shows, worked out from a check result so the panel
// only lays them out.

import type { RouteCheckResult, SurveyDepths } from './checkRouteDepths';
import { ZOC_INFO, zocDepthAccuracyM, type SurveyQuality } from './hazards';

export const VERDICT_COLOURS = Object.freeze({ hazard: '#ff2e9a', shallow: 'orange', clear: 'cyan', unknown: undefined });

export function verdictSentence(result: RouteCheckResult, requiredLabel: string): string {
  switch (result.verdict) {
    case 'hazard':
      return 'The chart records a wreck, rock or obstruction on part of this route.';
    case 'shallow':
      return `Charted depths less than the ${requiredLabel} you need on part of this route.`;
    case 'clear':
      return `Every point checked was charted deeper than the ${requiredLabel} you need.`;
    default:
      return result.counts.clear > 0
        ? 'Part of this route could not be checked against charted depths.'
        : 'This route could not be checked against charted depths.';
  }
}

export function spacingSentence(result: RouteCheckResult): string | null {
  if (result.sampledStepM === null) return null;
  const coarser =
    result.sampledStepM > 1.5 * result.requestedStepM
      ? ` — coarser than the ${Math.round(result.requestedStepM)} m this check asks for, because the route is long enough to reach the sampling limit`
      : '';
  return `Checked about every ${Math.round(result.sampledStepM)} m along the route${coarser}. Anything narrower than that can lie between two checked points.`;
}

/** `depth` writes a depth in the planner's unit, the one the needed depth is given in. */
export function countSentence(result: RouteCheckResult, requiredLabel: string, depth: (m: number) => string): string {
  let s = `${result.chartedPointCount} of ${result.samples.length} points had chart data`;
  if (result.noDataPointCount > 0) s += `, ${result.noDataPointCount} had none`;
  if (result.failedPointCount > 0) s += `, ${result.failedPointCount} couldn’t be looked up`;
  const shallow = result.counts.shallow;
  if (shallow > 0) s += ` — ${shallow} shallower than the ${requiredLabel} you need`;
  s += '.';
  if (result.shallowestChartedM !== null) s += ` Shallowest charted depth was ${depth(result.shallowestChartedM)} below chart datum.`;
  return s;
}

export const NO_DATA_SENTENCE =
  'Where there was no chart data, nothing is known about the depth — that is not the same as finding it deep enough.';

export function degradedSentence(result: RouteCheckResult, requiredLabel: string): string | null {
  const n = result.hazardCheck.degradedSampleCount;
  if (result.hazardCheck.coverage !== 'incomplete' || n === 0) return null;
  return (
    'Charted dangers could not be looked up for the whole route, so' +
    ` ${n} point${n === 1 ? '' : 's'} the charted depths alone would have called deeper than the ${requiredLabel} you need are reported as not known instead.`
  );
}

/** The survey soundings line in parts: the plain lead, the bold words, and the bold count. */
export function surveySoundingParts(
  survey: SurveyDepths | null,
  minLabel: string | null,
): { lead: string; bold: string; after: string; warning: string | null } | null {
  if (!survey || survey.covered === 0) return null;
  return {
    lead: `Of the points with no chart data, ${survey.covered} lie where a NOAA survey of the lake bed has soundings${minLabel ? ` (shallowest ${minLabel})` : ''}. That is survey data, `,
    bold: 'not a nautical chart',
    after: ' — the verdicts above don’t change.',
    warning: survey.shallower > 0 ? `${survey.shallower} of them record no more water than your boat needs.` : null,
  };
}

/** The survey-quality note's parts, or null when the quality query did not complete with a band. */
export function surveyQualityParts(
  quality: SurveyQuality | null,
  result: RouteCheckResult | null,
  keelClearanceM: number | null,
  clearanceLabel: string,
): { lead: string; bands: string; year: string; summary: string; comparison: string } | null {
  if (!quality || !quality.complete || !quality.worstBand) return null;
  const years = quality.areas.map((a) => (a.surveyEnd ?? '').slice(0, 4)).filter((y) => /^\d{4}$/.test(y)).sort();
  const worst = quality.worstBand;
  const at = result?.shallowestChartedM ?? result?.requiredDepthM ?? 0;
  const accuracy = zocDepthAccuracyM(worst, at);
  const clearance = keelClearanceM ?? 0;
  let comparison: string;
  if (accuracy === null)
    comparison = 'On the worst-surveyed part of this route the chart states no depth accuracy at all, so there is nothing to compare your clearance against.';
  else if (accuracy - clearance > 0 && keelClearanceM === null)
    comparison = `There, the chart's own depths are stated to ±${accuracy.toFixed(1)} m, and you have set no clearance under the keel — so nothing was set aside for it. The depths this check compared could be that much shallower than charted.`;
  else if (accuracy - clearance > 0)
    comparison = `There, the chart's own depths are stated to ±${accuracy.toFixed(1)} m — more than the ${clearanceLabel} you set under the keel. The depths this check compared could be that much shallower than charted.`;
  else comparison = `There, the chart's own depths are stated to ±${accuracy.toFixed(1)} m, within the clearance you set under the keel.`;
  return {
    lead: 'Survey quality along this route: ',
    bands: quality.bands.join(', '),
    year: years.length ? ` — the oldest survey it crosses ended in ${years[0]}.` : '',
    summary: ZOC_INFO[worst].summary,
    comparison,
  };
}

export function depthSourceFailure(message: string | null): string {
  return message ? `Couldn’t reach the depth source, so nothing was checked: ${message}` : 'The depth source could not be reached.';
}
