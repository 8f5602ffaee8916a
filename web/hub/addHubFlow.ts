// The texts and choices of the "Add a Hub" dialog. Pure.

import { defaultHubName } from './deviceDeepLink';
import type { HubCandidate } from './hubDiscovery';

export const ADD_HUB_TEXT = Object.freeze({
  title: 'Add a Hub',
  scanning: 'Looking for hubs on this computer and on your network…',
  scanningNote:
    'A hub is only offered while it is unclaimed and within 15 minutes of its service starting. If yours has been running longer, restart its service and scan again.',
  noneFound:
    'No hub answered on this computer or on your network. Install the hub service on the machine that will run it, then scan again — or enter its address.',
  scanAgain: 'Scan again',
  enterAddress: 'Enter an address',
  noLan: 'This build cannot reach devices on your network, so it cannot scan for a hub or set one up. Use the desktop or mobile app.',
  addressLabel: 'Hub address on your network',
  addressPlaceholder: '192.168.8.44',
  addressNote:
    'Scanning only covers this computer’s own networks. A hub on another subnet, or on a very large one, needs its address typed in.',
  find: 'Find this hub',
  checking: 'Checking…',
  scanInstead: 'Scan instead',
  nameLabel: 'What should this hub be called?',
  add: 'Add this hub',
  settingUp: 'Setting up…',
  back: 'Back',
  setupFailed: 'The hub could not be set up.',
  doneNote: 'It appears under Devices, where you can change its name, heartbeat and settings.',
  done: 'Done',
  cancel: 'Cancel',
});

export type CandidateState = 'damaged' | 'registered' | 'adoptable' | 'closed';

export const CANDIDATE_TEXT: Readonly<Record<CandidateState, { label: string; detail: string }>> = Object.freeze({
  damaged: {
    label: 'Needs repair',
    detail:
      'This hub’s configuration file is damaged. It is still holding the details of the vessel it belongs to, so it will not let itself be signed over. Repair or remove that file on the hub, then try again.',
  },
  registered: { label: 'Already set up', detail: 'This hub is already signed to a vessel.' },
  adoptable: { label: 'Ready to add', detail: 'Unclaimed and waiting to be signed to this vessel.' },
  closed: {
    label: 'Setup window closed',
    detail:
      'This hub is unclaimed, but its 15-minute setup window has passed. Restart the hub service on that machine to open a new one.',
  },
});

export function candidateState(c: HubCandidate): CandidateState {
  if (c.configDamaged) return 'damaged';
  if (c.registered) return 'registered';
  if (c.adoptable) return 'adoptable';
  return 'closed';
}

const isThisComputer = (host: string) => host === '127.0.0.1';

export function candidateTitle(c: HubCandidate): string {
  return isThisComputer(c.host) ? 'This computer' : c.host;
}

export function candidateLine(c: HubCandidate): string {
  return `${CANDIDATE_TEXT[candidateState(c)].label} · hub ${c.version}`;
}

export const canChoose = (c: HubCandidate): boolean => candidateState(c) === 'adoptable';

export function noAnswerAt(address: string): string {
  return `Nothing answered as a hub at ${address}. Check the address, and that the hub service is running there.`;
}

export function namingIntro(host: string): string {
  return `Signing the hub at ${isThisComputer(host) ? 'this computer' : host} to this vessel.`;
}

export function defaultNameFor(host: string): string {
  return isThisComputer(host) ? defaultHubName : `Hub — ${host}`;
}

export function doneLine(name: string): string {
  return `${name} is set up and signed to this vehicle.`;
}
