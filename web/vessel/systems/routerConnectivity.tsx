// The Vessel view's router pieces, made of the routers' own: a router card per router under
// Connectivity, and the router tiles' status from the router's last cloud report, put in the
// words the tile shows.
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { uplinkLabel, useRouterCloudStatus, type RouterStatusView } from '../../routers';
import { RouterCard } from '../../routers/screens';
import type { RouterStatusView as RouterTileStatus } from './tiles';

export function RouterCardList({ routers }: { routers: readonly DeviceRecord[] }) {
  return (
    <>
      {routers.map((r) => (
        <RouterCard key={r.id} device={r} />
      ))}
    </>
  );
}

/**
 * A router's status as its tile reads it: null without a headline (the tile then waits for
 * a report). A WAN of no known kind is "no uplink", never also "down".
 */
export function routerTileStatus(view: RouterStatusView | null): RouterTileStatus | null {
  if (!view?.headline) return null;
  const known = view.wan !== null && view.wan.wan !== 'none';
  return {
    headlineIcon: view.headline.icon,
    headlineTitle: view.headline.title,
    signal: view.signal,
    uplinkLabel: known ? uplinkLabel(view.wan!.wan) : null,
    uplinkDown: known && !view.wan!.up,
    stale: view.notConnected || view.provenance?.stale === true,
    healthy: view.headline.ok,
  };
}

export const useRouterTileStatus = (router: DeviceRecord): RouterTileStatus | null => routerTileStatus(useRouterCloudStatus(router));
