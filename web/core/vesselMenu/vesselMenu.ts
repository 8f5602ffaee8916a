// What the header's vessel-and-account menu lists, from the local vessel store. Pure.

import type { VehiclesMap } from '../store/VehicleManager';

export interface MenuVessel {
  id: string;
  name: string;
  type: string;
  active: boolean;
}

/** The local vessels (the store already leaves facilities out), sorted by name, case ignored. */
export function menuVessels(map: VehiclesMap, activeId: string): MenuVessel[] {
  const list = Object.entries(map).map(([key, record]) => {
    const id = record.id || key;
    const raw = record.config?.lt_vessel_name;
    const name = typeof raw === 'string' && raw.trim() !== '' ? raw.trim() : id;
    const type = typeof record.config?.lt_vehicle_type === 'string' ? record.config.lt_vehicle_type : '';
    return { id, name, type, active: id === activeId };
  });
  const fold = (s: string) => s.toLowerCase();
  return list.sort((a, b) => (fold(a.name) < fold(b.name) ? -1 : fold(a.name) > fold(b.name) ? 1 : 0));
}

export function vesselIcon(type: string): string {
  return type === 'boat' ? '⛵' : '📍';
}

/** The menu button's title: which vessel the page is showing. */
export function menuButtonTitle(list: readonly MenuVessel[]): string {
  if (list.length === 0) return 'No vessel';
  const active = list.find((v) => v.active);
  return active ? `${vesselIcon(active.type)} ${active.name}` : 'Select vessel';
}

export type MenuAction = { kind: 'navigate'; word: string } | { kind: 'exit-social-member' };

export interface MenuItem {
  icon: string;
  label: string;
  action: MenuAction;
}

/** The menu's entries under the active vessel's row. */
export function menuItems(hasVessels: boolean): MenuItem[] {
  const first: MenuItem = hasVessels
    ? { icon: '⚙️', label: 'Manage Vessel', action: { kind: 'navigate', word: 'vehicles' } }
    : { icon: '🚤', label: 'Add a vessel', action: { kind: 'exit-social-member' } };
  return [
    first,
    { icon: '👋', label: 'Away Mode', action: { kind: 'navigate', word: 'away' } },
    { icon: '⚓', label: 'Anchor Watch Mode', action: { kind: 'navigate', word: 'anchor' } },
    { icon: '🧭', label: 'Underway Mode', action: { kind: 'navigate', word: 'underway' } },
    { icon: '🔕', label: 'Quiet Mode', action: { kind: 'navigate', word: 'quiet' } },
    { icon: '👤', label: 'Account Profile', action: { kind: 'navigate', word: 'account' } },
  ];
}
