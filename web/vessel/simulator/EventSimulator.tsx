// The testing strip under the header that fires simulated demo-device events, one at a
// time, all at once, or clears them; it can be folded away, and remembers that.

import { useEffect, useRef, useState } from 'react';

import { getWebStorage } from '../../core/base/webStorage';
import {
  SIMULATED_EVENTS,
  SIM_CATEGORIES,
  TONE_COLOURS,
  fireAllSimulatedEvents,
  fireSimulatedEvent,
  resetSimulatedEvents,
  type SimulatedEvent,
} from './simulatedEvents';

export const SIM_COLLAPSED_KEY = 'lt_sim_collapsed';
const FIRED_LINE_MS = 1800;

function readCollapsed(): boolean {
  try {
    return getWebStorage().getItem(SIM_COLLAPSED_KEY) === '1';
  } catch {
    return false;
  }
}

export function EventSimulator() {
  const [collapsed, setCollapsed] = useState(readCollapsed);
  const [fired, setFired] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const show = (what: string) => {
    setFired(what);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => setFired(null), FIRED_LINE_MS);
  };
  const fire = (e: SimulatedEvent) => {
    fireSimulatedEvent(e);
    show(e.label);
  };
  const toggle = () => {
    const next = !collapsed;
    setCollapsed(next);
    try {
      getWebStorage().setItem(SIM_COLLAPSED_KEY, next ? '1' : '0');
    } catch {
      // Not remembered; the strip still folds for this visit.
    }
  };

  return (
    <section className="event-sim" aria-label="Event simulator">
      <div className="event-sim-head">
        <span>
          {'🧪 '}
          <b className="event-sim-title">Event simulator</b>
          {' (testing) — fire an event:'}
          {fired && <span className="event-sim-fired" role="status">{`▶ ${fired}`}</span>}
        </span>
        <span className="event-sim-actions">
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              fireAllSimulatedEvents();
              show('All events');
            }}
          >
            ⚡ Fire all
          </button>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              resetSimulatedEvents();
              show('Reset');
            }}
          >
            ↺ Reset
          </button>
          <button type="button" className="btn-secondary" aria-expanded={!collapsed} onClick={toggle}>
            {collapsed ? 'Show ▾' : 'Hide ▴'}
          </button>
        </span>
      </div>
      {!collapsed && (
        <div className="event-sim-columns">
          {SIM_CATEGORIES.map((c) => (
            <div key={c.name} className="event-sim-column">
              <div className="event-sim-category">{`${c.icon} ${c.name}`}</div>
              {SIMULATED_EVENTS.filter((e) => e.category === c.name).map((e) => (
                <button
                  key={e.id}
                  type="button"
                  className="event-sim-button"
                  style={{ color: TONE_COLOURS[e.tone], borderColor: TONE_COLOURS[e.tone] }}
                  title={e.logMessage}
                  onClick={() => fire(e)}
                >
                  {`${e.icon} ${e.label}`}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
