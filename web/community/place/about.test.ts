import { describe, expect, it } from 'vitest';

import { aboutSections, type AboutFacts } from './about';

const marina: AboutFacts = { kind: 'marina', member: true, vessel: 'real', isAdmin: false, transientWelcome: false, hasOwnDock: false };
const dock: AboutFacts = { ...marina, kind: 'dock' };

describe('aboutSections', () => {
  it.each([
    {
      what: 'a member marina, real vessel',
      f: marina,
      want: ['arrivals', 'alarmSharing', 'homeStation', 'services', 'awayWindows', 'stays', 'docks', 'leave'],
    },
    {
      what: 'a welcoming marina adds the slip request after the services',
      f: { ...marina, transientWelcome: true },
      want: ['arrivals', 'alarmSharing', 'homeStation', 'services', 'slipRequest', 'awayWindows', 'stays', 'docks', 'leave'],
    },
    { what: 'the demo vessel', f: { ...marina, vessel: 'demo', transientWelcome: true }, want: ['arrivals', 'docks', 'leave'] },
    { what: 'no active vessel', f: { ...marina, vessel: 'none' }, want: ['arrivals'] },
    {
      what: 'a facility record: no Home Station, no services',
      f: { ...marina, vessel: 'facility' },
      want: ['arrivals', 'alarmSharing', 'awayWindows', 'stays', 'docks', 'leave'],
    },
    {
      what: 'a marina the vessel is not in',
      f: { ...marina, member: false, transientWelcome: true },
      want: ['arrivals', 'alarmSharing', 'slipRequest', 'stays', 'docks', 'leave'],
    },
    { what: 'a dock, not its admin', f: dock, want: ['arrivals', 'leave'] },
    { what: 'a dock it administers', f: { ...dock, isAdmin: true }, want: ['arrivals', 'dockInvite', 'leave'] },
    { what: 'a dock it administers, on the demo vessel', f: { ...dock, isAdmin: true, vessel: 'demo' }, want: ['arrivals', 'dockInvite', 'leave'] },
  ] as { what: string; f: AboutFacts; want: string[] }[])('$what', ({ f, want }) => expect(aboutSections(f)).toEqual(want));
});
