import { describe, expect, it } from 'vitest';

import { menuButtonTitle, menuItems, menuVessels } from './vesselMenu';

const map = {
  v_b: { id: 'v_b', config: { lt_vessel_name: '  bravo ', lt_vehicle_type: 'boat' } },
  v_a: { id: 'v_a', config: { lt_vessel_name: 'Alpha', lt_vehicle_type: 'rv' } },
  v_c: { id: 'v_c', config: { lt_vessel_name: '   ' } },
  v_d: { id: 'v_d', config: { lt_vessel_name: 'Charlie', lt_vehicle_type: 'boat' } },
};

describe('the vessel menu', () => {
  it('lists the vessels by trimmed name, case ignored, an unnamed one by its id', () => {
    expect(menuVessels(map, 'v_b')).toEqual([
      { id: 'v_a', name: 'Alpha', type: 'rv', active: false },
      { id: 'v_b', name: 'bravo', type: 'boat', active: true },
      { id: 'v_d', name: 'Charlie', type: 'boat', active: false },
      { id: 'v_c', name: 'v_c', type: '', active: false },
    ]);
  });

  it.each([
    ['v_b', '⛵ bravo'],
    ['v_a', '📍 Alpha'],
    ['v_gone', 'Select vessel'],
    ['', 'Select vessel'],
  ])('active %s: titled %s', (active, title) => expect(menuButtonTitle(menuVessels(map, active))).toBe(title));

  it('with no vessel: titled "No vessel", and offers to add one', () => {
    expect(menuButtonTitle(menuVessels({}, ''))).toBe('No vessel');
    expect(menuItems(false)[0]).toEqual({ icon: '🚤', label: 'Add a vessel', action: { kind: 'exit-social-member' } });
    expect(menuItems(true).map((i) => `${i.icon} ${i.label}`)).toEqual([
      '⚙️ Manage Vessel',
      '👋 Away Mode',
      '⚓ Anchor Watch Mode',
      '🧭 Underway Mode',
      '🔕 Quiet Mode',
      '👤 Account Profile',
    ]);
  });
});
