// The Vessel view: the row of section buttons over the section in view. The Water section
// stays mounted while another section shows, so its valve cards keep what they show (the
// valves' flood watch runs in the frame's background work, not in the cards); the others
// are drawn only while they show. The Power, Flood and Climate sections are the devices'
// sensor screens; Location and Away Mode are the watch screens' cards over the watch ports
// the page gives.

import { useEffect, useMemo, useRef } from 'react';

import { WINDOW_EVENTS } from '../../core/base/windowEvents';
import { getActiveVehicleId, getDevices } from '../../core/store/VehicleManager';
import type { SystemsSection, ViewTarget } from '../../core/views';
import { WaterSection } from '../../devices/screens';
import { PresenceSection, type WatchPorts } from '../../navigation/screens';
import { useRereadOn } from '../hooks';
import { ConnectivitySection } from './Connectivity';
import { LocationSectionPart } from './locationSection';
import { readSectionChoices, visibleSections } from './sections';
import { ClimateSection, FloodSection, PowerSection } from './sensorSections';
import { SystemsOverview } from './SystemsOverview';

export interface SystemsViewProps {
  /** Whether the Vessel view is the one showing. */
  active: boolean;
  section: SystemsSection;
  setSection(section: SystemsSection): void;
  navigate(target: ViewTarget): void;
  /** The watch screens' ports, which the Location and Away Mode sections draw over. */
  watchPorts: WatchPorts;
}

/** The sensor and watch sections (the view draws the dashboard, Water and Connectivity itself). */
function SectionContent({ section, watchPorts }: { section: SystemsSection; watchPorts: WatchPorts }) {
  switch (section) {
    case 'power':
      return <PowerSection />;
    case 'flood':
      return <FloodSection />;
    case 'environment':
      return <ClimateSection />;
    case 'location':
      return <LocationSectionPart ports={watchPorts} />;
    case 'presence':
      return <PresenceSection ports={watchPorts} />;
    default:
      return null;
  }
}

export function SystemsView({ active, section, setSection, navigate, watchPorts }: SystemsViewProps) {
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.systemsTabsUpdated]);
  const vid = getActiveVehicleId();
  const buttons = useMemo(() => visibleSections(getDevices(), readSectionChoices(vid), section), [vid, section, reread]);
  const row = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const nav = row.current;
    if (!active || !nav || nav.scrollWidth <= nav.clientWidth) return;
    nav.querySelector<HTMLElement>('button[aria-current="page"]')?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
  }, [active, section, buttons]);

  return (
    <div className="systems-view">
      <nav className="subnav" aria-label="Vessel sections" ref={row}>
        {buttons.map((b) => (
          <button
            key={b.key}
            type="button"
            className={b.key === section ? 'active' : undefined}
            aria-current={b.key === section ? 'page' : undefined}
            onClick={() => setSection(b.key)}
          >
            <span className="ico" aria-hidden="true">
              {b.icon}
            </span>
            {b.label}
          </button>
        ))}
      </nav>
      <div hidden={section !== 'water'}>
        <WaterSection />
      </div>
      {active && section === 'dashboard' && <SystemsOverview navigate={navigate} setSection={setSection} />}
      {active && section === 'connectivity' && <ConnectivitySection />}
      {active && section !== 'dashboard' && section !== 'water' && section !== 'connectivity' && (
        <SectionContent section={section} watchPorts={watchPorts} />
      )}
    </div>
  );
}
