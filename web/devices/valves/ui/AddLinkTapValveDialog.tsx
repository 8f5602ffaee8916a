// "Add LinkTap Valve": the valves are paired in LinkTap's own app first; then this dialog
// finds the gateway on the vessel network (or asks it at a typed address), lists its valves
// and adds the chosen one as a device record of the vessel.

import { useEffect, useRef, useState } from 'react';

import { LINKTAP_STORE_LINKS } from '../valveConstants';
import { addLinktapValve, discoverGatewayValves, gatewayValves, valveChoices, type ValveChoice } from '../linktapSetup';
import { devicesEnvironment } from '../../devicesEnvironment';

export const LINKTAP_WIZARD_TEXTS = Object.freeze({
  title: 'Add LinkTap Valve',
  prereqTitle: 'First, set up LinkTap',
  prereqIntro:
    'Your valves have to be paired in LinkTap\'s own app first — that part can\'t happen here. After that, Quaybright talks to the gateway directly, on your own network.',
  inApp: 'In the LinkTap app:',
  steps: ['Create a LinkTap account, or sign in to an existing one.', 'Add your gateway.', 'Add your valves to that gateway.'],
  comeBack: 'Then come back here — we\'ll find the gateway on this network ourselves. You won\'t need to give us your LinkTap password.',
  defaults: 'Once your valves are added, leave the LinkTap app\'s settings at their defaults.',
  conflicts: 'Watering schedules, flow alerts, and volume limits set over there can conflict with Quaybright — set those here instead.',
  pairingNote: 'LinkTap doesn\'t let other apps pair devices, so this part has to happen in their app.',
  getApp: 'Get the LinkTap app',
  getIphone: 'Get it for iPhone',
  getAndroid: 'Get it for Android',
  continue: 'Already done — continue',
  looking: 'Looking for your LinkTap gateway on this network…',
  readOnlyNote: 'This only reads — it asks each address on your network whether it\'s a LinkTap gateway.',
  noValves: 'Found your gateway, but it has no valves paired to it yet. Add the valve in the LinkTap app, then try again.',
  noGateway: 'No LinkTap gateway answered on this network. Make sure this device is on the same network as the gateway — or enter its address below.',
  enterAddress: 'Enter the address',
  searchAgain: 'Search again',
  close: 'Close',
  manualIntro:
    'Enter your gateway\'s address on the network. You\'ll find it in your router\'s device list, or in the LinkTap app under the gateway\'s settings.',
  manualNoLan:
    'Adding a valve needs a device on the boat\'s network — this one has no route to your gateway. Use the desktop or mobile app while aboard, or install a hub on the vessel.',
  addressLabel: 'Gateway address',
  findValves: 'Find valves',
  checking: 'Checking…',
  manualNoValves: 'That gateway answered, but has no valves paired to it yet. Add the valve in the LinkTap app, then try again.',
  searchInstead: '← Search instead',
  selectTitle: 'Select a Valve',
  selectIntro: 'Select the valve you want to add to this vessel.',
  nameLabel: 'Name this valve',
  namePlaceholder: 'e.g. Fresh Water Fill',
  nameHint: 'How it appears in the app. Leave blank to keep the LinkTap name. You can rename it later in Configuration.',
  cancel: 'Cancel',
  add: 'Add Valve',
  doneTitle: 'Valve Added!',
  doneText:
    'Your LinkTap valve has been added and connected: the gateway\'s address and the valve\'s ID came straight off the gateway, and local control is on. Fine-tune it any time in Settings → Devices → Configuration.',
  done: 'Done',
});

const T = LINKTAP_WIZARD_TEXTS;

export interface AddLinkTapValveDialogProps {
  onClose(): void;
}

type Step = 'prerequisite' | 'discovering' | 'manual' | 'device_selection' | 'completion';

function platformOf(userAgent: string): 'ios' | 'android' | 'other' {
  if (/iPhone|iPad|iPod/i.test(userAgent)) return 'ios';
  if (/Android/i.test(userAgent)) return 'android';
  return 'other';
}

export function AddLinkTapValveDialog({ onClose }: AddLinkTapValveDialogProps) {
  const env = devicesEnvironment().settings;
  const lan = env.localDeviceHttp();
  const [step, setStep] = useState<Step>('prerequisite');
  const [searching, setSearching] = useState(false);
  const [message, setMessage] = useState('');
  const [address, setAddress] = useState(() => env.readKey('lt_gateway_ip') ?? '');
  const [checking, setChecking] = useState(false);
  const [choices, setChoices] = useState<ValveChoice[]>([]);
  const [chosen, setChosen] = useState<string>('');
  const [name, setName] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  function offer(found: ValveChoice[]): void {
    setChoices(found);
    setChosen(found[0]?.id ?? '');
    setStep('device_selection');
  }

  async function discover(): Promise<void> {
    const e = devicesEnvironment().settings;
    setStep('discovering');
    setSearching(true);
    setMessage('');
    const gateways = await discoverGatewayValves(e.discoverGateways, e.gatewayPost);
    if (!live.current) return;
    setSearching(false);
    const found = valveChoices(gateways);
    if (found.length > 0) offer(found);
    else setMessage(gateways.length > 0 ? T.noValves : T.noGateway);
  }

  async function findAt(): Promise<void> {
    const a = address.trim();
    if (!a) return;
    setChecking(true);
    setMessage(`Asking ${a} for its valves…`);
    const g = await gatewayValves(a, devicesEnvironment().settings.gatewayPost);
    if (!live.current) return;
    setChecking(false);
    if (!g) setMessage(`Nothing at ${a} answered as a LinkTap gateway. Check the address and that this device is on the same network.`);
    else if (g.deviceIds.length === 0) setMessage(T.manualNoValves);
    else {
      setMessage('');
      offer(valveChoices([g]));
    }
  }

  function add(): void {
    const choice = choices.find((c) => c.id === chosen);
    if (!choice) return;
    const e = devicesEnvironment().settings;
    addLinktapValve(choice, name, { readKey: e.readKey, writeKey: e.writeSetting, newId: e.newLinktapId, addDevice: e.addDevice });
    setStep('completion');
  }

  const platform = platformOf(env.userAgent());
  const link = (label: string, url: string) => (
    <button key={label} type="button" className="btn-secondary" onClick={() => void devicesEnvironment().settings.openLink(url)}>
      {label}
    </button>
  );

  return (
    <div className="glass-card linktap-wizard" role="dialog" aria-label={T.title}>
      <h3>{T.title}</h3>
      {step === 'prerequisite' && (
        <>
          <h4>{T.prereqTitle}</h4>
          <p>{T.prereqIntro}</p>
          <p>{T.inApp}</p>
          <ol>
            {T.steps.map((s) => (
              <li key={s}>{s}</li>
            ))}
          </ol>
          <p>{T.comeBack}</p>
          <p>{T.defaults}</p>
          <p>{T.conflicts}</p>
          <p className="note">{T.pairingNote}</p>
          <div className="device-inline">
            {platform === 'ios' && link(T.getApp, LINKTAP_STORE_LINKS.ios)}
            {platform === 'android' && link(T.getApp, LINKTAP_STORE_LINKS.android)}
            {platform === 'other' && [link(T.getIphone, LINKTAP_STORE_LINKS.ios), link(T.getAndroid, LINKTAP_STORE_LINKS.android)]}
          </div>
          <button type="button" className="btn-primary" onClick={() => (lan ? void discover() : setStep('manual'))}>
            {T.continue}
          </button>
        </>
      )}
      {step === 'discovering' && (
        <>
          {searching && <p>{T.looking}</p>}
          <p className="note">{T.readOnlyNote}</p>
          {message && <p className="note" role="alert">{message}</p>}
          <div className="device-inline">
            <button type="button" className="btn-secondary" disabled={searching} onClick={() => (setMessage(''), setStep('manual'))}>
              {T.enterAddress}
            </button>
            <button type="button" className="btn-secondary" disabled={searching} onClick={() => void discover()}>
              {T.searchAgain}
            </button>
            <button type="button" className="btn-secondary" onClick={onClose}>
              {T.close}
            </button>
          </div>
        </>
      )}
      {step === 'manual' && (
        <>
          <p>{lan ? T.manualIntro : T.manualNoLan}</p>
          {lan && (
            <>
              <label className="form-label" htmlFor="lt-wizard-address">
                {T.addressLabel}
              </label>
              <input id="lt-wizard-address" className="form-input" value={address} onChange={(e) => setAddress(e.target.value)} />
              <button type="button" className="btn-primary" disabled={checking || address.trim() === ''} onClick={() => void findAt()}>
                {checking ? T.checking : T.findValves}
              </button>
              {message && <p className="note" role="alert">{message}</p>}
              <button type="button" className="btn-secondary" onClick={() => void discover()}>
                {T.searchInstead}
              </button>
            </>
          )}
          {!lan && (
            <button type="button" className="btn-secondary" onClick={onClose}>
              {T.close}
            </button>
          )}
        </>
      )}
      {step === 'device_selection' && (
        <>
          <h4>{T.selectTitle}</h4>
          <p>{T.selectIntro}</p>
          <div className="linktap-valves" role="radiogroup">
            {choices.map((c) => (
              <label key={c.id} className="form-label">
                <input type="radio" name="lt-valve" value={c.id} checked={chosen === c.id} onChange={() => setChosen(c.id)} /> {c.name}{' '}
                <span className="form-hint">
                  {c.id} · {c.host}
                </span>
              </label>
            ))}
          </div>
          <label className="form-label" htmlFor="lt-wizard-name">
            {T.nameLabel}
          </label>
          <input id="lt-wizard-name" className="form-input" placeholder={T.namePlaceholder} value={name} onChange={(e) => setName(e.target.value)} />
          <p className="form-hint">{T.nameHint}</p>
          <div className="device-inline">
            <button type="button" className="btn-secondary" onClick={onClose}>
              {T.cancel}
            </button>
            <button type="button" className="btn-primary" disabled={!chosen} onClick={add}>
              {T.add}
            </button>
          </div>
        </>
      )}
      {step === 'completion' && (
        <>
          <h4>{T.doneTitle}</h4>
          <p>{T.doneText}</p>
          <button type="button" className="btn-primary" onClick={onClose}>
            {T.done}
          </button>
        </>
      )}
    </div>
  );
}
