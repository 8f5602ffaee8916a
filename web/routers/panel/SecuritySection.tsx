// The router panel's security section: the firewall lockdown read over SSH, the devices that
// keep internet, and what this app last applied there.

import { useState } from 'react';

import { readJsonKey, writeKey } from '../../core/base/webStorage';
import { getDevices } from '../../core/store/VehicleManager';
import type { RouterClient } from '../drivers/types';
import {
  applyLockdownState,
  canEnforceLockdown,
  cutsEveryoneOff,
  intendedRequest,
  intentDrift,
  lockdownIntentRecord,
  lockdownMatches,
  lockdownRequest,
  normalizeMac,
  parseLockdownIntent,
  plannedApprovedDevices,
  policyKind,
  readLockdownState,
  unseenVesselDevices,
  type ListedDevice,
  type LockdownClient,
  type LockdownIntent,
  type LockdownPolicy,
  type LockdownState,
} from '../lockdown/lockdown';
import { LockdownPanel } from '../lockdown/LockdownPanel';
import { hubLiteStatus } from '../../hub/index';
import { routersEnvironment } from '../routersEnvironment';
import { useNetDeviceState } from '../status/hooks';
import { Section, stringOf, usePanel } from './panelFrame';
import { isChangedIdentityRefusal } from './routerSession';

export const lockdownIntentKey = (deviceId: string): string => `lockdown_intent_${deviceId}`;

const readIntent = (deviceId: string): LockdownIntent | null => parseLockdownIntent(readJsonKey(lockdownIntentKey(deviceId)));

/** This computer's own IPv4 addresses (desktop shell), to find it among the router's clients. */
async function ownAddresses(): Promise<string[]> {
  const env = routersEnvironment().common;
  if (!env.inDesktopShell()) return [];
  try {
    const answer = await env.invoke<unknown>('local_ipv4s', {});
    return Array.isArray(answer) ? answer.filter((a): a is string => typeof a === 'string') : [];
  } catch {
    return [];
  }
}

const slash24 = (ip: string): string => ip.split('.').slice(0, 3).join('.');

export function SecuritySection() {
  const p = usePanel();
  const [state, setState] = useState<LockdownState | null>(null);
  const [clients, setClients] = useState<LockdownClient[]>([]);
  const [mode, setMode] = useState<string | null>(null);
  const [policy, setPolicy] = useState<LockdownPolicy>({ deviceAcl: 'off', egressFilter: false });
  const [selfMac, setSelfMac] = useState<string | null>(null);
  const [manual, setManual] = useState<ListedDevice[]>([]);
  const [exceptions, setExceptions] = useState<ListedDevice[]>([]);
  const [released, setReleased] = useState(false);
  // The router's own reports say so too, wherever this device is.
  const reported = useNetDeviceState(p.device.id);
  // What this app last applied to this router (the stored intent), as the section last read it.
  const [applied, setApplied] = useState<LockdownIntent | null>(null);
  const host = stringOf(p.device.netHost);

  const devices = getDevices();
  const planned = [...plannedApprovedDevices(clients, selfMac, policy.deviceAcl), ...manual.filter(() => policy.deviceAcl !== 'off')];

  const load = async () => {
    const r = await p.act(async (s, credential) => {
      const list: RouterClient[] = p.driver.readClients ? await p.driver.readClients(s) : [];
      const netMode = p.driver.readNetMode ? await p.driver.readNetMode(s).catch(() => null) : null;
      let rules: LockdownState | null = null;
      let failure = '';
      try {
        rules = await readLockdownState(p.device, credential.password ?? '');
      } catch (e) {
        failure = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
      }
      return { list, netMode, rules, failure };
    });
    if (!r) return;
    const byIp = new Map(devices.map((d) => [stringOf(d.type === 'network_device' ? d.netHost : d.localIp).trim(), d]));
    const matched: LockdownClient[] = r.list.map((c) => {
      const d = c.ip ? byIp.get(c.ip.trim()) : undefined;
      return { mac: c.mac, ip: c.ip, link: c.link, deviceName: d?.name, deviceId: d?.id };
    });
    setClients(matched);
    setMode(r.netMode);
    if (!r.rules) {
      // A changed SSH identity is said as it is: the panel offers to forget the old one.
      p.say(false, isChangedIdentityRefusal(r.failure) ? r.failure : 'Could not read the router’s firewall.');
      return;
    }
    // The rules are shown once everything below is read, so that a scope picked meanwhile is
    // not replaced by the one derived from them.
    // The router's agent releases the restrictions on its own when it cannot reach the hub.
    const status = p.device.netAgentEnrolled === true ? await hubLiteStatus(p.device, routersEnvironment().common.hubContext()).catch(() => null) : null;
    setReleased(status?.lockdownReleased === true);
    const mine = (await ownAddresses()).find((ip) => slash24(ip) === slash24(host));
    const self = mine ? matched.find((c) => c.ip === mine) : undefined;
    const selfAddress = self ? normalizeMac(self.mac) : null;
    setSelfMac(selfAddress);
    const intent = readIntent(p.device.id);
    setApplied(intent);
    // The router still holds what this app applied: its policy comes back with the devices
    // that keep internet and the ones added by address, so that Apply sends the same again.
    if (intent && lockdownMatches(r.rules, intendedRequest(intent, matched))) {
      setPolicy(intent.policy);
      setExceptions(intent.exceptions);
      setManual(intent.manual);
    } else setPolicy({ deviceAcl: r.rules.catchAll ? 'both' : 'off', egressFilter: false });
    setState(r.rules);
  };

  const request = lockdownRequest(
    policyKind(policy),
    planned.map((d) => d.mac),
    exceptions.map((d) => d.mac),
  );
  // Drift is the router's rules against what this app last applied there, not against a
  // choice being edited: a scope picked but not yet applied is no outside change.
  const drift = state !== null && applied !== null && intentDrift(state, applied, clients);

  const apply = async (choice: { everyoneOff: boolean }) => {
    // A rule set that lets nothing through is sent only when the user chose exactly that.
    if (cutsEveryoneOff(request) && !choice.everyoneOff) return;
    const answer = await p.act(async (_s, credential) => applyLockdownState(p.device, credential.password ?? '', request));
    if (!answer) {
      p.say(false, 'The security settings could not be applied.');
      return;
    }
    const intent: LockdownIntent = { policy, exceptions, manual, request };
    writeKey(lockdownIntentKey(p.device.id), JSON.stringify(lockdownIntentRecord(intent)));
    setApplied(intent);
    setState(answer);
    p.say(
      lockdownMatches(answer, request),
      lockdownMatches(answer, request)
        ? 'Security settings applied — the router confirmed them.'
        : 'Applied, but the router reports a different rule set than expected — reload to inspect.',
    );
  };

  const extra: string[] = [];
  if (policy.egressFilter) {
    if (devices.some((d) => d.type === 'linktap_valve')) {
      extra.push(
        'Your water valve is controlled through LinkTap’s service. Its gateway must be in the keep-internet list above, or the valve — including automatic flood shutoff — stops responding.',
      );
    }
    if (devices.some((d) => d.type === 'shelly_sensor')) {
      extra.push(
        'Your sensors currently report to the cloud directly. Until their webhooks point at this router’s relay, sensors NOT in the keep-internet list will stop reporting.',
      );
    }
  }

  return (
    <Section icon="🔒" title="Security" summary={state ? (state.catchAll ? 'restricted' : 'off') : null} onFirstOpen={() => void load()}>
      <LockdownPanel
        policy={policy}
        stateRead={state !== null}
        supportedScopes={['off', 'both']}
        planned={planned}
        unresolved={unseenVesselDevices(clients, devices).map((d) => d.name || d.role)}
        essentials={[]}
        allowIds={[]}
        exceptions={exceptions}
        netMode={mode}
        busy={p.busy}
        canEnforce={canEnforceLockdown() && p.may}
        drift={drift}
        released={released || reported?.lockdownReleased === true}
        extraWarnings={extra}
        onScope={(deviceAcl) => setPolicy({ ...policy, deviceAcl })}
        onEgress={(egressFilter) => setPolicy({ ...policy, egressFilter })}
        onToggleEssential={() => {}}
        onAddMac={(mac) => setManual([...manual.filter((d) => d.mac !== mac), { mac, label: mac, source: 'manual' }])}
        onAddException={(mac) => {
          const known = clients.find((c) => normalizeMac(c.mac) === mac && c.deviceName);
          setExceptions([
            ...exceptions.filter((d) => d.mac !== mac),
            known ? { mac, label: known.deviceName!, source: 'device' } : { mac, label: mac, source: 'manual' },
          ]);
        }}
        onApply={(choice) => void apply(choice)}
      />
      <button type="button" className="btn-secondary" disabled={p.busy} onClick={() => void load()}>
        Reload
      </button>
    </Section>
  );
}
