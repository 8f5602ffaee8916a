// The Settings card that opens the Hub Service screen. Its button says whether a hub is
// signed here, read at mount, every 30 s while the page is visible and on settings_updated.

import { useEffect, useMemo, useRef, useState } from 'react';

import { documentVisible, onDocumentVisibilityChange, pollWhileVisible, type PollSource } from '../core/base/pollWhileVisible';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../core/base/windowEvents';
import { hubSignedState } from './deviceDeepLink';
import { hubPing, probeHub, type HubProbe } from './hubApi';
import { hubEnvironment } from './hubEnvironment';

const READ_EVERY_MS = 30_000;

export interface HubServiceCardDeps {
  hubPing(): Promise<{ present: boolean; registered: boolean }>;
  probeHub(): Promise<HubProbe>;
  poll: PollSource;
}

export interface HubServiceCardProps {
  deps?: Partial<HubServiceCardDeps>;
}

/** Whether a hub is signed here: the ping's word, or a readable status that says so. */
export async function readHubSigned(deps: Pick<HubServiceCardDeps, 'hubPing' | 'probeHub'>): Promise<boolean> {
  const ping = await deps.hubPing();
  const probe = ping.present ? await deps.probeHub() : null;
  const status = probe?.reachable ? probe.status : null;
  return hubSignedState(ping.registered, status ? { registered: status.registered === true } : null).signed;
}

export function HubServiceCard({ deps: given }: HubServiceCardProps) {
  const deps: HubServiceCardDeps = useMemo(
    () => ({
      hubPing: () => hubPing(),
      probeHub: () => probeHub(),
      poll: { clock: hubEnvironment().clock, isVisible: documentVisible, onVisibilityChange: onDocumentVisibilityChange },
      ...given,
    }),
    [given],
  );
  const [signed, setSigned] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const read = async () => {
      try {
        const now = await readHubSigned(deps);
        if (alive.current) setSigned(now);
      } catch {
        // The ping and the probe do not throw; a failed read leaves the last answer.
      }
    };
    void read();
    const stopPolling = pollWhileVisible(read, READ_EVERY_MS, deps.poll);
    const stopListening = onWindowEvent(WINDOW_EVENTS.settingsUpdated, () => void read());
    return () => {
      alive.current = false;
      stopPolling();
      stopListening();
    };
  }, [deps]);

  return (
    <div className="glass-card hub-service-card">
      <h3>🖥️ Run this device as an always-on hub</h3>
      <p>
        A hub is a computer that stays at the vessel and carries its local work — gateway telemetry, local control, and cloud reporting — even when nobody has the app open.
      </p>
      <button type="button" className="btn-secondary" onClick={() => raiseWindowEvent(WINDOW_EVENTS.navigateView, 'hub')}>
        {signed ? 'Stop / Manage Hub Service' : 'Start / Manage Hub Service'}
      </button>
    </div>
  );
}
