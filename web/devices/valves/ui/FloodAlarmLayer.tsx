// The flood overlay and the alarm banner over whatever view is open. The valve cards that
// raise them may be mounted in a hidden section (the Water section behind the Dashboard, the
// whole Vessel view behind Community or Trips), so the frame draws this layer itself from
// what the cards publish. The overlay card is sized to the window, so its text and its
// button are in view at 800 × 600, and it sits above the click-anywhere mute layer: one
// click on "Acknowledge & Silence Alarm" clears the flood and the sound.

import { FLOOD_TITLE } from '../valveCardModel';
import { useValveFloodAlarms } from '../floodAlarms';

export const ALARM_ACTIVE_TEXT = '🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨';
export const ACKNOWLEDGE_FLOOD_TEXT = 'Acknowledge & Silence Alarm';

export function FloodAlarmLayer() {
  const alarms = useValveFloodAlarms();
  const sounding = alarms.filter((a) => a.sounding);
  const flooded = alarms.filter((a) => a.flooded);
  if (sounding.length === 0 && flooded.length === 0) return null;
  const silence = () => sounding.forEach((a) => a.silence());
  const acknowledge = () => flooded.forEach((a) => a.acknowledge());
  const texts = [...new Set(flooded.map((a) => a.stopText))];

  return (
    <>
      {sounding.length > 0 && (
        <>
          <div role="presentation" data-testid="alarm-mute-layer" onClick={silence} style={{ position: 'fixed', inset: 0, zIndex: 1000, cursor: 'pointer' }} />
          <div
            className="fixed-top-banner"
            role="alert"
            data-testid="alarm-active-banner"
            onClick={silence}
            style={{ background: 'var(--accent-red)', color: '#fff', zIndex: 1001, textAlign: 'center', fontWeight: 800, padding: '10px 12px', cursor: 'pointer' }}
          >
            {ALARM_ACTIVE_TEXT}
          </div>
        </>
      )}
      {flooded.length > 0 && (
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
            }}
          >
            <div style={{ fontSize: '2rem' }}>🌊 🚨 🌊</div>
            <h3 style={{ margin: 0 }}>{FLOOD_TITLE}</h3>
            {texts.map((t) => (
              <p key={t} data-testid="flood-text" style={{ margin: 0 }}>
                {t}
              </p>
            ))}
            <button type="button" className="btn-secondary" onClick={acknowledge}>
              {ACKNOWLEDGE_FLOOD_TEXT}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
