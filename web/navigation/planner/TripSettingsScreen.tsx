// The Trip Settings screen: the planner's draft, keel clearance, default speed and vessel
// height in the planner's units, the units themselves and the routing model.

import { useEffect, useRef, useState } from 'react';

import { onWindowEvent, WINDOW_EVENTS } from '../../core/base/windowEvents';
import { primaryTabLabel } from '../../core/views/viewWords';
import { VesselSwitcher } from '../../core/vesselMenu/index';
import {
  formatPlannerLength,
  lengthInputText,
  lengthInputToMetres,
  lengthUnitFor,
  readPlannerSettings,
  ROUTING_MODELS,
  savePlannerSettings,
  type PlannerSettings,
} from './plannerSettings';
import { DISTANCE_UNITS, formatRouteSpeed, speedInputText, speedInputToKnots, UNIT_LABELS, type DistanceUnit } from '../route/tripRoute';

const MODEL_NOTE =
  'Every model checks your route against the same charted depths, with the same draft and clearance — this changes how the route is worked out, not what counts as safe water.';

type Fields = { draft: string; clearance: string; speed: string; height: string };

function fieldsOf(s: PlannerSettings): Fields {
  const u = lengthUnitFor(s.distanceUnit);
  return {
    draft: lengthInputText(s.draftM, u),
    clearance: lengthInputText(s.keelClearanceM, u),
    speed: s.defaultSpeedKts === null ? '' : String(Number(speedInputText(s.defaultSpeedKts, s.distanceUnit))),
    height: lengthInputText(s.vesselHeightM, u),
  };
}

function fromFields(f: Fields, unit: DistanceUnit): Partial<PlannerSettings> {
  const u = lengthUnitFor(unit);
  return {
    draftM: lengthInputToMetres(f.draft, u),
    keelClearanceM: lengthInputToMetres(f.clearance, u),
    defaultSpeedKts: speedInputToKnots(f.speed, unit),
    vesselHeightM: lengthInputToMetres(f.height, u),
  };
}

export function TripSettingsForm() {
  const [settings, setSettings] = useState(readPlannerSettings);
  const [editing, setEditing] = useState<Fields | null>(null);
  const draftRef = useRef<HTMLInputElement>(null);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setSettings(readPlannerSettings())), []);
  useEffect(() => {
    if (editing) draftRef.current?.focus();
  }, [editing !== null]);

  const unit = lengthUnitFor(settings.distanceUnit);
  const feet = unit === 'ft';
  const save = () => {
    if (!editing) return;
    setSettings(savePlannerSettings({ ...settings, ...fromFields(editing, settings.distanceUnit) }));
    setEditing(null);
  };
  const rows: { key: keyof Fields; name: string; unitText: string; spoken: string; placeholder: [string, string]; view: string }[] = [
    { key: 'draft', name: 'Boat draft', unitText: unit, spoken: feet ? 'feet' : 'metres', placeholder: ['e.g. 4.5', 'e.g. 1.4'], view: formatPlannerLength(settings.draftM, unit) },
    { key: 'clearance', name: 'Clearance under keel', unitText: unit, spoken: feet ? 'feet' : 'metres', placeholder: ['e.g. 2', 'e.g. 0.6'], view: formatPlannerLength(settings.keelClearanceM, unit) },
    {
      key: 'speed',
      name: 'Default speed',
      unitText: UNIT_LABELS[settings.distanceUnit].speed,
      spoken: UNIT_LABELS[settings.distanceUnit].speed,
      placeholder: ['e.g. 6', 'e.g. 6'],
      view: settings.defaultSpeedKts === null ? 'Not set' : formatRouteSpeed(settings.defaultSpeedKts, settings.distanceUnit),
    },
    { key: 'height', name: 'Vessel height', unitText: unit, spoken: feet ? 'feet' : 'metres', placeholder: ['e.g. 18', 'e.g. 5.5'], view: formatPlannerLength(settings.vesselHeightM, unit) },
  ];
  const explanation =
    settings.draftM === null
      ? 'Draft is how deep your hull reaches below the waterline. Until it’s set, nothing here can compare your route against charted depths.'
      : settings.keelClearanceM === null
        ? 'Charted depths along your route are compared against your draft alone — no clearance under the keel is set, so nothing is added to it. Charted depths are measured below chart datum, so a low tide leaves less water than the chart shows.'
        : 'Charted depths along your route are compared against your draft plus the clearance you want under the keel. Charted depths are measured below chart datum, so a low tide leaves less water than the chart shows.';

  return (
    <section className="glass-card planner-card">
      <div className="planner-actions">
        <h3>Planner settings</h3>
        {!editing && (
          <button type="button" className="btn-secondary" onClick={() => setEditing(fieldsOf(settings))}>
            {settings.draftM === null ? 'Set draft' : 'Edit'}
          </button>
        )}
      </div>
      {editing ? (
        <div
          onKeyDown={(e) => {
            if (e.key === 'Enter') (e.preventDefault(), save());
            else if (e.key === 'Escape') setEditing(null);
          }}
        >
          {rows.map((r) => (
            <label key={r.key} className="form-label">
              {`${r.name} (${r.unitText})`}
              <input
                ref={r.key === 'draft' ? draftRef : undefined}
                className="form-input"
                inputMode="decimal"
                aria-label={`${r.name} in ${r.spoken}`}
                placeholder={feet ? r.placeholder[0] : r.placeholder[1]}
                value={editing[r.key]}
                onChange={(e) => setEditing({ ...editing, [r.key]: e.target.value })}
              />
            </label>
          ))}
          <div className="planner-actions">
            <button type="button" className="btn-primary" onClick={save}>
              Save
            </button>
            <button type="button" className="btn-secondary" onClick={() => setEditing(null)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <dl className="planner-values">
          {rows.map((r) => (
            <div key={r.key} className="planner-row">
              <dt>{r.name}</dt>
              <dd>{r.view}</dd>
            </div>
          ))}
        </dl>
      )}
      <h4>Units</h4>
      <div role="radiogroup" aria-label="Planner units" className="planner-actions">
        {DISTANCE_UNITS.map((u) => (
          <button
            key={u}
            type="button"
            role="radio"
            aria-checked={settings.distanceUnit === u}
            className={settings.distanceUnit === u ? 'btn-primary' : 'btn-secondary'}
            onClick={() => {
              const typed = editing ? fromFields(editing, settings.distanceUnit) : {};
              const next = savePlannerSettings({ ...settings, ...typed, distanceUnit: u });
              setSettings(next);
              if (editing) setEditing(fieldsOf(next));
            }}
          >
            {`${UNIT_LABELS[u].label} (${UNIT_LABELS[u].distance}, ${UNIT_LABELS[u].speed})`}
          </button>
        ))}
      </div>
      <h4>Routing model</h4>
      <div role="radiogroup" aria-label="Routing model" className="planner-actions">
        {ROUTING_MODELS.map((m) => (
          <button
            key={m.id}
            type="button"
            role="radio"
            aria-checked={settings.routingModel === m.id}
            className={settings.routingModel === m.id ? 'btn-primary' : 'btn-secondary'}
            onClick={() => setSettings(savePlannerSettings({ ...settings, routingModel: m.id }))}
          >
            {m.label}
          </button>
        ))}
      </div>
      <p className="planner-note">{`${ROUTING_MODELS.find((m) => m.id === settings.routingModel)!.hint} ${MODEL_NOTE}`}</p>
      <p className="planner-note">{explanation}</p>
    </section>
  );
}

export function TripSettingsScreen({ onBack }: { onBack: () => void }) {
  return (
    <div className="planner-screen">
      <button type="button" className="btn-secondary" onClick={onBack}>
        {`← ${primaryTabLabel('trips')}`}
      </button>
      <h2>Trip Settings</h2>
      <VesselSwitcher />
      <TripSettingsForm />
    </div>
  );
}
