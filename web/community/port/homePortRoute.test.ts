import { describe, expect, it } from 'vitest';

import type { SocialRoute } from '../../core/alerts/index';
import { DEMO_VEHICLE_ID } from '../../core/base/constants';
import { parsePlace, type Place } from '../../core/store/places';
import { homePortView } from './homePortRoute';
import type { PortVessel } from './portVessel';

const vessel = (vid: string, more: Partial<PortVessel> = {}): PortVessel => ({ vid, name: '', demo: false, facility: false, ...more });
const place = (kind: 'marina' | 'dock', id: string, vehicleIds: string[]): Place => parsePlace(kind, id, { vehicleIds })!;
const PLACES = [place('marina', 'otherMarina', ['v2']), place('marina', 'm1', ['v1']), place('marina', 'm2', ['v1']), place('dock', 'd1', ['v1'])];
const DEMO = vessel(DEMO_VEHICLE_ID, { demo: true });
const FACILITY = vessel('f1', { facility: true });

describe('homePortView', () => {
  it.each<{ what: string; route: SocialRoute; vessel: PortVessel; places?: Place[]; want: unknown }>([
    { what: 'the first of the vessel’s marinas at its board', route: { at: 'port' }, vessel: vessel('v1'), want: { show: 'place', section: 'board', id: 'm1' } },
    { what: '"find" opens the first marina too', route: { at: 'find' }, vessel: vessel('v1'), want: { show: 'place', id: 'm1' } },
    { what: 'no marina of this vessel: the finder', route: { at: 'port' }, vessel: vessel('v3'), want: { show: 'finder' } },
    { what: 'a dock alone is no home marina', route: { at: 'port' }, vessel: vessel('v1'), places: [place('dock', 'd1', ['v1'])], want: { show: 'finder' } },
    { what: 'no vessel: the home-marina card', route: { at: 'port' }, vessel: vessel(''), want: { show: 'no-vessel' } },
    { what: 'a named place', route: { at: 'place', kind: 'dock', id: 'd1', section: 'chat' }, vessel: vessel('v1'), want: { show: 'place', id: 'd1', section: 'chat' } },
    { what: 'a place of another kind with that id', route: { at: 'place', kind: 'dock', id: 'm1', section: 'board' }, vessel: vessel('v1'), want: { show: 'not-yours', kind: 'dock' } },
    { what: 'a place not among the user’s', route: { at: 'place', kind: 'marina', id: 'gone', section: 'board' }, vessel: vessel('v1'), want: { show: 'not-yours', kind: 'marina' } },
    { what: 'stays for a vessel', route: { at: 'stays' }, vessel: vessel('v1'), want: { show: 'stays' } },
    { what: 'stays for a facility record still', route: { at: 'stays' }, vessel: FACILITY, want: { show: 'stays' } },
    { what: 'stays on the demo vessel', route: { at: 'stays' }, vessel: DEMO, want: { show: 'stays-refused', demo: true } },
    { what: 'stays without a vessel', route: { at: 'stays' }, vessel: vessel(''), want: { show: 'stays-refused', demo: false } },
    { what: 'services of a marina', route: { at: 'services', marinaId: 'm9' }, vessel: vessel('v1'), want: { show: 'services', marinaId: 'm9' } },
    { what: 'services for a facility record', route: { at: 'services', marinaId: 'm9' }, vessel: FACILITY, want: { show: 'services-refused', demo: false } },
    { what: 'requests on the demo vessel', route: { at: 'requests' }, vessel: DEMO, want: { show: 'services-refused', demo: true } },
    { what: 'requests focused on one', route: { at: 'requests', marinaId: 'm9', requestId: 'r1' }, vessel: vessel('v1'), want: { show: 'requests', marinaId: 'm9', requestId: 'r1' } },
  ])('$what', ({ route, vessel: v, places, want }) => {
    const view = homePortView(route, v, places ?? PLACES);
    const flat = view.show === 'place' ? { show: view.show, section: view.section, id: view.place.id } : view;
    expect(flat).toMatchObject(want as object);
  });
});
