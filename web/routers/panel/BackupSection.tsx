// The router panel's configuration backup: what the settings snapshot of this router holds.

import { formatTimeAgo } from '../../core/store/vesselTime';
import { routersEnvironment } from '../routersEnvironment';
import { readSnapshot, snapshotSummary } from '../snapshots';
import { Section, usePanel } from './panelFrame';

export function BackupSection() {
  const p = usePanel();
  const snapshot = readSnapshot(p.device.id);
  const now = routersEnvironment().common.clock.now();
  const summary = snapshot ? snapshotSummary(snapshot) || 'captured' : 'None yet';
  const wifiNames = (snapshot?.wifi ?? []).flatMap((r) => r.networks.map((n) => n.ssid).filter(Boolean));
  return (
    <Section icon="💾" title="Configuration backup" summary={summary}>
      {snapshot ? (
        <>
          <p>
            {`Captured ${formatTimeAgo(snapshot.capturedAt, now)}`}
            {snapshot.model ? ` from ${snapshot.model}` : ''}
            {snapshot.firmware ? ` (firmware ${snapshot.firmware})` : ''}.
          </p>
          {snapshot.apn?.apn && <p>{`Cellular APN: ${snapshot.apn.apn}`}</p>}
          {snapshot.lan?.ip && <p>{`LAN address: ${snapshot.lan.ip}`}</p>}
          {wifiNames.length > 0 && <p>{`Wi-Fi: ${wifiNames.join(', ')} (passwords included)`}</p>}
          {snapshot.reservations && snapshot.reservations.length > 0 && <p>{`${snapshot.reservations.length} DHCP reservation(s)`}</p>}
          {snapshot.portForwards && snapshot.portForwards.length > 0 && <p>{`${snapshot.portForwards.length} port forward(s)`}</p>}
          {snapshot.gps?.provides && <p>Position source: the router's own GPS</p>}
          <p className="form-hint">
            Captured automatically as you view each section, and stored with the vessel so any signed-in device can restore it — including a
            replacement for the one you are using now. Open the sections above to capture what is still missing.
          </p>
        </>
      ) : (
        <p className="form-hint">Nothing captured yet. Open the sections above — APN, Network, Wi-Fi — and each one is recorded as it loads.</p>
      )}
    </Section>
  );
}
