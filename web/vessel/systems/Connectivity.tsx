// The Connectivity section: a card per hub, asking the hub for its status every 30 s while
// the page is visible, then the routers' own cards, or the no-router card when the
// vessel has no router.

import { useEffect, useState } from 'react';

import { pageVisibility, type PollSource } from '../../core/base/pollWhileVisible';
import { systemClock, type Clock } from '../../core/base/clock';
import { getDevices, type DeviceRecord } from '../../core/store/VehicleManager';
import { WINDOW_EVENTS } from '../../core/base/windowEvents';
import { heartbeatAtOf, pollWhileVisible } from '../../devices';
import { hubStatus, isHubRecord, useCloudReached, useHubHeartbeat, type HubStatus } from '../../hub';
import { hubHeartbeatStatus } from '../../routers';
import { useRereadOn, useTicking } from '../hooks';
import { HubCard, NoRouterCard } from './ConnectivityCards';
import { ageText } from './LiveTiles';
import { headlineParts, uptimeText } from './liveReadings';
import { RouterCardList } from './routerConnectivity';
import { hubCardView } from './tiles';

export const HUB_STATUS_POLL_MS = 30_000;

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);

export interface HubStatusCardProps {
  device: DeviceRecord;
  /** The hub's status call (tests give their own). */
  askStatus?: () => Promise<HubStatus>;
  poll?: PollSource;
  clock?: Clock;
  /** Whether this computer reaches the cloud now, and the hub's heartbeat (tests give their own). */
  useCloud?: () => boolean | null;
  useHeartbeat?: (hubId: string) => Record<string, unknown> | null;
}

export function HubStatusCard({
  device,
  askStatus = hubStatus,
  poll = pageVisibility,
  clock = systemClock,
  useCloud = useCloudReached,
  useHeartbeat = useHubHeartbeat,
}: HubStatusCardProps) {
  const [status, setStatus] = useState<HubStatus | null>(null);
  const [answered, setAnswered] = useState<boolean | null>(null);
  const cloudReached = useCloud();
  const now = useTicking(HUB_STATUS_POLL_MS, clock);
  useEffect(() => {
    let live = true;
    const ask = () =>
      askStatus().then(
        (s) => {
          if (!live) return;
          setStatus(s);
          setAnswered(true);
        },
        () => live && setAnswered(false),
      );
    void ask();
    const stop = pollWhileVisible(ask, HUB_STATUS_POLL_MS, poll);
    return () => {
      live = false;
      stop();
    };
  }, [device.id, askStatus, poll]);

  const doc = useHeartbeat(device.id);
  const beatAt = heartbeatAtOf(doc);
  const judged = hubHeartbeatStatus(doc, now);
  const view = hubCardView({
    name: device.name,
    reportedName: text(status?.name) ?? doc?.name,
    version: text(status?.version) ?? text(doc?.version),
    platform: text(status?.platform),
    uptime: uptimeText(status?.uptime),
    headline: headlineParts(judged?.headline ?? null),
    enrolled: device.netAgentEnrolled === true,
    age: judged?.age ?? (beatAt !== null ? ageText(beatAt, now) : null),
    updateVersion: text(status?.updateAvailable) ?? text(doc?.updateAvailable),
    cloudReached,
    hubAnswered: answered,
  });
  return <HubCard view={view} />;
}

export function splitNetwork(devices: readonly DeviceRecord[]): { hubs: DeviceRecord[]; routers: DeviceRecord[] } {
  const network = devices.filter((d) => d.type === 'network_device' && d.enabled !== false);
  return { hubs: network.filter(isHubRecord), routers: network.filter((d) => !isHubRecord(d)) };
}

export function ConnectivitySection() {
  const reread = useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  const [devices, setDevices] = useState(getDevices);
  useEffect(() => setDevices(getDevices()), [reread]);
  const { hubs, routers } = splitNetwork(devices);
  return (
    <section aria-label="Connectivity" className="connectivity">
      {hubs.map((h) => (
        <HubStatusCard key={h.id} device={h} />
      ))}
      {routers.length === 0 ? <NoRouterCard /> : <RouterCardList routers={routers} />}
    </section>
  );
}
