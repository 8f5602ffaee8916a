// The GPS source screens: the health card, this device as the vessel's GPS, and the Add GPS
// Source dialog (for Settings › Devices).

export { AddGpsSourceDialog, type AddGpsSourceDialogProps, type GpsDialogDeps } from './AddGpsSourceDialog';
export { alwaysOnSources, anchorRings, GpsHealthCard, type AlwaysOnSource } from './GpsHealthCard';
export { PhoneGpsOnNote, PhoneGpsPrompt } from './PhoneGps';
export * from './gpsSourceLogic';
