// One run of the planner's depth check, in its order: the check (samples every 100 m, the
// depth tiles with ENC Direct as fallback, the dangers along the route), the survey
// soundings for the samples left unknown (a failure there is ignored), then the survey
// quality over the route.

import { routeServices, type RouteServices } from '../route/services';
import type { TripRoute } from '../route/tripRoute';
import { sampleRoute } from '../route/tripRoute';
import { checkRouteDepths, surveyDepthsAt, CHECK_STEP_M, type RouteCheckResult, type SurveyDepths } from './checkRouteDepths';
import { plannerDepthSampler } from './depthSources';
import { hazardsAlongRoute, surveyQualityAlong, type SurveyQuality } from './hazards';

export interface DepthCheckRun {
  result: RouteCheckResult;
  survey: SurveyDepths | null;
  quality: SurveyQuality | null;
}

export async function runDepthCheck(
  route: Pick<TripRoute, 'waypoints'>,
  boat: { draftM: number | null; keelClearanceM: number | null },
  services: RouteServices = routeServices(),
): Promise<DepthCheckRun> {
  const depths = plannerDepthSampler(services);
  const result = await checkRouteDepths(route, {
    draftM: boat.draftM,
    keelClearanceM: boat.keelClearanceM,
    stepM: CHECK_STEP_M,
    batchSampler: depths.batchSampler,
    hazardSource: hazardsAlongRoute(services),
  });
  const unknown = result.samples.filter((s) => s.verdict === 'unknown' && s.depthM === null);
  const survey = await surveyDepthsAt(unknown, result.requiredDepthM, services).catch(() => null);
  const quality = await surveyQualityAlong(services)(sampleRoute(route, CHECK_STEP_M)).catch(() => null);
  return { result, survey, quality };
}
