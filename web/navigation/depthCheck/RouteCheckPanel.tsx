// The depth check panel of the route view: its running line, the verdict, the spacing and
// count lines, the survey soundings and the survey-quality note.

import type { DepthCheckRun } from './runDepthCheck';
import type { RouteCheckResult } from './checkRouteDepths';
import type { SurveyQuality } from './hazards';
import {
  countSentence,
  degradedSentence,
  depthSourceFailure,
  NO_DATA_SENTENCE,
  spacingSentence,
  surveyQualityParts,
  surveySoundingParts,
  VERDICT_COLOURS,
  verdictSentence,
} from './checkTexts';

export function RouteCheckSummary({ result, requiredLabel }: { result: RouteCheckResult; requiredLabel: string }) {
  const colour = VERDICT_COLOURS[result.verdict];
  return (
    <p className="check-verdict" style={colour ? { color: colour } : undefined}>
      {verdictSentence(result, requiredLabel)}
    </p>
  );
}

export function SurveyQualityNote({
  quality,
  result,
  keelClearanceM,
  clearanceLabel,
}: {
  quality: SurveyQuality | null;
  result: RouteCheckResult | null;
  keelClearanceM: number | null;
  clearanceLabel: string;
}) {
  const parts = surveyQualityParts(quality, result, keelClearanceM, clearanceLabel);
  if (!parts) return null;
  return (
    <div className="planner-note">
      <p>
        {parts.lead}
        <strong>{parts.bands}</strong>
        {parts.year}
      </p>
      <p>{parts.summary}</p>
      <p>{parts.comparison}</p>
    </div>
  );
}

export interface RouteCheckPanelProps {
  running: boolean;
  run: DepthCheckRun | null;
  error: string | null;
  keelClearanceM: number | null;
  /** A depth in the planner's unit. */
  label(m: number | null): string;
}

export function RouteCheckPanel({ running, run, error, keelClearanceM, label }: RouteCheckPanelProps) {
  if (running) return <p role="status" className="planner-note">Checking charted depths along the route…</p>;
  if (error !== null)
    return (
      <p role="alert" className="planner-warning">
        {depthSourceFailure(error || null)}
      </p>
    );
  if (!run) return null;
  const { result, survey } = run;
  const required = label(result.requiredDepthM);
  const spacing = spacingSentence(result);
  const degraded = degradedSentence(result, required);
  const sounding = surveySoundingParts(survey, survey?.minM != null ? label(survey.minM) : null);
  return (
    <section className="glass-card planner-card" aria-label="Depth check">
      <RouteCheckSummary result={result} requiredLabel={required} />
      {spacing && <p className="planner-note">{spacing}</p>}
      <p className="planner-note">{countSentence(result, required, label)}</p>
      {(result.noDataPointCount > 0 || result.failedPointCount > 0) && <p className="planner-note">{NO_DATA_SENTENCE}</p>}
      {degraded && <p className="planner-warning">{degraded}</p>}
      {sounding && (
        <p className={sounding.warning ? 'planner-warning' : 'planner-note'}>
          {sounding.lead}
          <strong>{sounding.bold}</strong>
          {sounding.after}
          {sounding.warning && (
            <>
              {' '}
              <strong>{sounding.warning}</strong>
            </>
          )}
        </p>
      )}
      <SurveyQualityNote quality={run.quality} result={result} keelClearanceM={keelClearanceM} clearanceLabel={label(keelClearanceM)} />
    </section>
  );
}
