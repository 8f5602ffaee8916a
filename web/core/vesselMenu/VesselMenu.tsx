// The header's help button and vessel-and-account menu (also drawn by the social hub). It
// reads the local vessel store and re-reads it on `settings_updated`; its entries only
// raise window events, so whoever routes the page decides where they lead.

import { useEffect, useRef, useState, type CSSProperties } from 'react';

import { getActiveVehicleId, getVehiclesMap } from '../store/VehicleManager';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../base/windowEvents';
import { menuButtonTitle, menuItems, menuVessels, vesselIcon, type MenuAction, type MenuVessel } from './vesselMenu';

const roundButton: CSSProperties = {
  width: 40,
  height: 40,
  borderRadius: '50%',
  padding: 0,
  fontSize: '1.1rem',
};

const menuPanel: CSSProperties = {
  position: 'absolute',
  right: 0,
  top: 'calc(100% + 8px)',
  zIndex: 100,
  minWidth: 240,
  padding: 8,
  display: 'flex',
  flexDirection: 'column',
  gap: 4,
};

const menuRow: CSSProperties = {
  justifyContent: 'flex-start',
  width: '100%',
  textAlign: 'left',
};

function readVessels(): MenuVessel[] {
  return menuVessels(getVehiclesMap(), getActiveVehicleId());
}

function run(action: MenuAction): void {
  if (action.kind === 'navigate') raiseWindowEvent(WINDOW_EVENTS.navigateView, action.word);
  else raiseWindowEvent(WINDOW_EVENTS.exitSocialMember);
}

export function VesselMenu() {
  const [vessels, setVessels] = useState<MenuVessel[]>(readVessels);
  const [open, setOpen] = useState(false);
  const holder = useRef<HTMLDivElement>(null);

  useEffect(() => onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => setVessels(readVessels())), []);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (holder.current && e.target instanceof Node && !holder.current.contains(e.target)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  const active = vessels.find((v) => v.active);
  const choose = (action?: MenuAction) => {
    setOpen(false);
    if (action) run(action);
  };

  return (
    <div ref={holder} style={{ position: 'relative', display: 'flex', gap: 8, alignItems: 'center' }}>
      <button
        type="button"
        className="btn-secondary"
        style={roundButton}
        aria-label="Help & Support"
        onClick={() => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'help')}
      >
        ?
      </button>
      <button
        type="button"
        className="btn-secondary"
        style={roundButton}
        aria-label="Vessel and account menu"
        aria-haspopup="menu"
        aria-expanded={open}
        title={menuButtonTitle(vessels)}
        onClick={() => setOpen((o) => !o)}
      >
        👤
      </button>
      {open && (
        <div className="glass-card" role="menu" style={menuPanel}>
          {active && (
            <button type="button" role="menuitem" className="btn-secondary" style={menuRow} onClick={() => choose()}>
              <span>{vesselIcon(active.type)}</span>
              <span style={{ flex: 1 }}>{active.name}</span>
              <span aria-label="active">✓</span>
            </button>
          )}
          {menuItems(vessels.length > 0).map((item) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              className="btn-secondary"
              style={menuRow}
              onClick={() => choose(item.action)}
            >
              <span>{item.icon}</span>
              <span>{item.label}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
