// The flood overlay and the alarm banner over whatever view is open, drawn by the frame from
// the page's flood watch (whatever devices the vessel has) and what the valves' watches say
// about their stops. The overlay card is sized to the window, so its text and its button are
// in view at 800 × 600. One click acknowledges: on the button, anywhere on the card, on the
// banner or anywhere outside the card (the click-anywhere layer), as the banner says; the
// flood, its overlay and its sound end together. The card's sentence changes as the valve's
// stop goes on, and the card's height with it: a click meant for the button that lands on
// the card after it moved still acknowledges.

import { acknowledgeFloods, useFloodWatchState } from '../../../core/alarm/index';
import { FLOOD_TITLE } from '../valveCardModel';
import { FLOOD_TEXT_NO_VALVE, useValveFloodAlarms } from '../floodAlarms';

export const ALARM_ACTIVE_TEXT = '🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨';
export const ACKNOWLEDGE_FLOOD_TEXT = 'Acknowledge & Silence Alarm';

export function FloodAlarmLayer() {
  const { episodes, sounding } = useFloodWatchState();
  const valves = useValveFloodAlarms();
  const flooded = episodes.length > 0;
  if (!sounding && !flooded) return null;
  const acknowledge = () => acknowledgeFloods();
  const valveTexts = valves.filter((a) => a.flooded).map((a) => a.stopText);
  const texts = [...new Set(valveTexts.length > 0 ? valveTexts : [FLOOD_TEXT_NO_VALVE])];

  return (
    <>
      {sounding && (
        <>
          <div role="presentation" data-testid="alarm-mute-layer" onClick={acknowledge} style={{ position: 'fixed', inset: 0, zIndex: 1000, cursor: 'pointer' }} />
          <div
            className="fixed-top-banner"
            role="alert"
            data-testid="alarm-active-banner"
            onClick={acknowledge}
            style={{ background: 'var(--accent-red)', color: '#fff', zIndex: 1001, textAlign: 'center', fontWeight: 800, padding: '10px 12px', cursor: 'pointer' }}
          >
            {ALARM_ACTIVE_TEXT}
          </div>
        </>
      )}
      {flooded && (
        <div
          style={{
            position: 'fixed',
            inset: 0,
            zIndex: 1002,
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'center',
            padding: '56px 16px 16px',
            boxSizing: 'border-box',
            pointerEvents: 'none',
          }}
        >
          <div
            role="alertdialog"
            aria-label={FLOOD_TITLE}
            data-testid="flood-overlay"
            onClick={acknowledge}
            style={{
              pointerEvents: 'auto',
              width: '100%',
              maxWidth: 520,
              maxHeight: '100%',
              overflowY: 'auto',
              boxSizing: 'border-box',
              borderRadius: 16,
              background: 'rgba(179,39,27,0.96)',
              color: '#fff',
              boxShadow: '0 12px 40px rgba(0,0,0,0.45)',
              display: 'flex',
              flexDirection: 'column',
              alignItems: 'center',
              textAlign: 'center',
              padding: 24,
              gap: 12,
              cursor: 'pointer',
            }}
          >
            <div style={{ fontSize: '2rem' }}>🌊 🚨 🌊</div>
            <h3 style={{ margin: 0 }}>{FLOOD_TITLE}</h3>
            {texts.map((t) => (
              <p key={t} data-testid="flood-text" style={{ margin: 0 }}>
                {t}
              </p>
            ))}
            {/* White on the red card with dark red text: readable, and plainly the way out. Its
                click (a key's too) reaches the card's handler. */}
            <button
              type="button"
              style={{
                background: '#fff',
                color: '#7a140b',
                border: '2px solid #fff',
                borderRadius: 10,
                padding: '10px 18px',
                fontWeight: 800,
                fontSize: '1rem',
                cursor: 'pointer',
              }}
            >
              {ACKNOWLEDGE_FLOOD_TEXT}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
