import { beforeEach, describe, expect, it } from 'vitest';

import { MemoryStorage } from '../../core/base/webStorage';
import { pageWindow } from '../../core/base/windowEvents';
import {
  SECTION_CHOICES_KEY,
  readSectionChoices,
  sectionForCategory,
  visibleSections,
  writeSectionChoice,
  type SectionChoices,
  type SectionDevice,
} from './sections';

const env: SectionDevice = { type: 'shelly_sensor', role: 'Environmental Sensor' };
const valve: SectionDevice = { type: 'linktap_valve', role: '' };
const labels = (devices: SectionDevice[], choices: SectionChoices = {}, current = 'dashboard' as const) =>
  visibleSections(devices, choices, current).map((s) => s.label);

describe('section row', () => {
  it.each<[string, SectionDevice[], SectionChoices, string[]]>([
    ['no devices', [], {}, ['Dashboard', 'Location', 'Away Mode']],
    ['only an environmental sensor', [env], {}, ['Dashboard', 'Climate', 'Location', 'Away Mode']],
    ['a valve', [valve], {}, ['Dashboard', 'Water', 'Location', 'Away Mode']],
    ['a disabled valve', [{ ...valve, enabled: false }], {}, ['Dashboard', 'Location', 'Away Mode']],
    ['a switch', [{ type: 'shelly_sensor', role: 'Switch' }], {}, ['Dashboard', 'Power', 'Location', 'Away Mode']],
    ['a flood sensor', [{ type: 'shelly_sensor', role: 'Flood Sensor' }], {}, ['Dashboard', 'Flood', 'Location', 'Away Mode']],
    ['a router', [{ type: 'network_device', role: 'Router' }], {}, ['Dashboard', 'Location', 'Away Mode', 'Connectivity']],
    ['power chosen without a device', [], { power: 'shown' }, ['Dashboard', 'Power', 'Location', 'Away Mode']],
    ['location hidden', [env], { location: 'hidden' }, ['Dashboard', 'Climate', 'Away Mode']],
  ])('%s', (_name, devices, choices, want) => expect(labels(devices, choices)).toEqual(want));

  it('keeps the button of the section in view even when hidden', () => {
    const choices: SectionChoices = { water: 'hidden' };
    expect(visibleSections([valve], choices, 'water').map((s) => s.key)).toContain('water');
    expect(visibleSections([valve], choices, 'dashboard').map((s) => s.key)).not.toContain('water');
  });
});

describe('stored choices', () => {
  let storage: MemoryStorage;
  beforeEach(() => {
    storage = new MemoryStorage();
  });

  it('reads only the seven keys and the two values', () => {
    storage.setItem(
      SECTION_CHOICES_KEY,
      JSON.stringify({ v1: { water: 'shown', power: 'maybe', dashboard: 'hidden', extra: 'shown', flood: 'hidden' }, v2: { water: 'hidden' } }),
    );
    expect(readSectionChoices('v1', storage)).toEqual({ water: 'shown', flood: 'hidden' });
  });

  it.each([['not json'], ['[1,2]'], ['{"v1": "shown"}'], ['{"__proto__": {"water": "shown"}}']])('%s reads empty', (raw) => {
    storage.setItem(SECTION_CHOICES_KEY, raw);
    expect(readSectionChoices('v1', storage)).toEqual({});
  });

  it('writes one vessel, keeps the others and announces the change', () => {
    storage.setItem(SECTION_CHOICES_KEY, JSON.stringify({ v2: { flood: 'shown' } }));
    let heard = 0;
    const listener = () => heard++;
    pageWindow().addEventListener('systems_tabs_updated', listener);
    writeSectionChoice('v1', 'water', 'hidden', storage);
    writeSectionChoice('v1', 'power', 'shown', storage);
    pageWindow().removeEventListener('systems_tabs_updated', listener);
    expect(heard).toBe(2);
    expect(readSectionChoices('v1', storage)).toEqual({ water: 'hidden', power: 'shown' });
    expect(readSectionChoices('v2', storage)).toEqual({ flood: 'shown' });
  });
});

it.each([
  ['connectivity', 'connectivity'],
  ['high_water', 'flood'],
  ['fresh_water', 'water'],
  ['environment', 'environment'],
  ['batteries', 'power'],
  ['anything', 'power'],
])('category %s opens %s', (category, want) => expect(sectionForCategory(category)).toBe(want));
