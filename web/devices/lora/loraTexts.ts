// Every sentence the LoRaWAN sensor screens show, in one place.

import { CLOUD_UNREACHABLE_TEXTS } from '../../core/cloud/unreachable';

export const LORA_NAME_MAX = 60;

export const LORA_TEXTS = Object.freeze({
  // The chooser tile and the list.
  tileTitle: 'LoRa Sensor',
  tileText: 'Quaybright sensor, or DevEUI and AppKey',
  listTitle: 'LoRa sensors',
  addSensor: 'Add sensor',
  loading: 'Loading…',
  noSensors: 'No LoRa sensors on this vessel yet.',
  readFailed: 'Could not read this vessel’s LoRa sensors.',
  notYet: 'Available with the next server update.',
  demoReadOnly: 'The demo vessel is read-only.',
  signInFirst: 'Sign in first.',

  // The add dialog.
  intro: 'Enter the details printed on the sensor or its box.',
  scanButton: 'Scan the sensor’s QR code',
  devEui: 'DevEUI',
  devEuiHintCamera: '16 characters, 0–9 and A–F',
  devEuiHintTyped: 'Type the DevEUI printed on the sensor (16 characters).',
  nameOptional: 'Name (optional)',
  cancel: 'Cancel',
  enterKeys: 'Not a Quaybright sensor? Enter its keys',
  model: 'Model',
  chooseModel: 'Choose a model',
  appKey: 'AppKey',
  appKeyHint: '32 characters, 0–9 and A–F',
  catalogUnreachable: CLOUD_UNREACHABLE_TEXTS.serviceCheckConnection,
  catalogFailed: 'Could not load the sensor models.',
  catalogEmpty: 'No sensor models are available yet, so sensors can’t be added yet.',

  // Validation.
  badDevEui: 'The DevEUI must be 16 characters, 0–9 and A–F.',
  badAppKey: 'The AppKey must be 32 characters, 0–9 and A–F.',
  modelRequired: 'Choose a model.',
  nameRequired: 'Enter a name.',
  nameTooLong: `Keep the name to ${LORA_NAME_MAX} characters or fewer.`,

  // Add answers.
  alreadyHere: 'A sensor with that DevEUI is already registered.',
  alreadyElsewhere: 'This sensor has already been added. If it’s yours, contact support to move it.',
  notOurs: 'This isn’t a Quaybright sensor. Enter its AppKey to add it.',
  scanToAdd: 'This is a Quaybright sensor. Scan the QR code on the sensor to add it.',
  addFailed: 'Could not add the sensor.',
  unknownCatalogId: 'That model isn’t available any more. Choose another.',
  weakAppKey:
    'This AppKey is a factory default or too easy to guess, so anyone could pretend to be this sensor. Set a new AppKey on the sensor, then add it.',
  trackerNotForBoats: 'That model is a tracker, which can’t be added to a vessel.',
  euiRegistered: 'A sensor with that DevEUI is already registered.',
  addForbidden: 'Adding a sensor needs the vessel’s owner or a co-owner.',
  addUnavailable: 'Adding sensors isn’t available right now. Try again later.',
  unreachable: CLOUD_UNREACHABLE_TEXTS.serviceCheckConnection,

  // Added and joining.
  added: 'Sensor added.',
  joinMayTake: 'This can take up to a few minutes.',
  joined: 'Joined.',
  addAnother: 'Add another sensor',

  // The scanner.
  scannerTitle: 'Scan the sensor’s QR code',
  scannerPoint: 'Point the camera at the QR code on the sensor.',
  close: 'Close',
  notASensorCode: 'That isn’t a Quaybright sensor.',
  cameraDenied: 'Quaybright needs camera access to scan a QR code. You can still type the DevEUI instead.',
  cameraUnavailable: 'This device can’t scan a QR code. You can still type the DevEUI instead.',

  // One sensor.
  weakSignal: 'Weak signal',
  weakSignalNote:
    "This sensor's signal is weak, so its alarms and all-clears may be delayed or missed. Move it, or the station, closer, or add a station.",
  status: 'Status',
  statusJoined: 'Joined',
  statusNotJoined: 'Not joined',
  lastHeard: 'Last heard',
  never: 'never',
  battery: 'Battery',
  signal: 'Signal',
  none: '—',
  shorePower: 'Shore power',
  on: 'On',
  off: 'Off',
  noteLorawan104: 'If this sensor is reset, remove it here and add it again.',
  noteDragino: 'To change this sensor’s settings, unlock it with the AT PIN printed on its label.',
  noteFlood: 'A flood alarm needs water detected for about a minute, so hose spray or a splash won’t set it off.',
  rename: 'Rename',
  save: 'Save',
  renamed: 'Renamed.',
  remove: 'Remove',
  noSuchDevice: 'That sensor isn’t on this vessel any more.',
  manageForbidden: 'Renaming or removing a sensor needs the vessel’s owner, a co-owner or a Limited Admin.',
  renameFailed: 'Could not rename the sensor.',
  removeFailed: 'Could not remove the sensor.',

  // The shore-power relay.
  turnOn: 'Turn on',
  turnOff: 'Turn off',
  notSwitchable: 'This sensor can’t be switched.',
  relayForbidden: 'Your role on this vessel is view-only.',
  switchFailed: 'Could not switch the outlet.',
  pendingOn: 'Turning on. This is sent after the outlet’s next check-in.',
  pendingOff: 'Turning off. This is sent after the outlet’s next check-in.',
  sentOn: 'Sent to the outlet. Waiting for it to confirm it’s on.',
  sentOff: 'Sent to the outlet. Waiting for it to confirm it’s off.',
  confirmedOn: 'The outlet confirmed it’s on.',
  confirmedOff: 'The outlet confirmed it’s off.',
  failedOn: 'The outlet didn’t switch on.',
  failedOff: 'The outlet didn’t switch off.',
  expired: 'The outlet didn’t confirm in time.',
  shorePowerLost: 'Shore power lost',
  shorePowerLostNote: 'The shore power outlet monitor stopped reporting. Shore power may be off.',
});

export const tooManyTries = (minutes: number) => `Too many tries. Try again in ${minutes} minutes.`;
export const waitingToJoin = (who: string) => `Waiting for ${who} to join the network…`;
export const channelLabel = (n: number) => `Channel ${n}`;
export const removeButton = (name: string) => `Remove ${name}`;
export const removedText = (name: string) => `Removed ${name}.`;
