// "+ Add a device": the chooser's tiles and the set-up each opens — a hub, a Shelly sensor,
// a LinkTap valve, a GPS source (whose router kinds go on to the router wizard), a router
// and a LoRaWAN sensor.

import { useState } from 'react';

import { AddDeviceMenu, AddLinkTapValveDialog, AddLoraSensorDialog, AddShellyDeviceDialog } from '../../../devices/screens';
import { AddHubDialog } from '../../../hub/screens';
import { AddGpsSourceDialog } from '../../../navigation/screens';
import { AddRouterWizard } from '../../../routers/screens';

export interface RouterWizardRequest {
  initialVendor?: string;
  gpsFirst?: boolean;
  linkGps?: { id: string; host?: string; port?: number };
}

export interface AddDeviceChooserProps {
  vid: string;
  /** This build can dial devices on the vessel network. */
  localDeviceHttp: boolean;
  /** The member may add LoRaWAN sensors; `loraBlockedWhy` says why not. */
  canAddLora: boolean;
  loraBlockedWhy?: string;
  /** A LoRaWAN sensor was added (the list reads again). */
  onLoraAdded(): void;
  /** Opens the router wizard (drawn by the Devices tab, which the GPS conversion also uses). */
  openRouterWizard(request: RouterWizardRequest): void;
  /** The set-up shown open at first (a link). */
  initialOpen?: 'gps' | null;
}

type Open = 'hub' | 'shelly' | 'linktap' | 'gps' | 'lora' | null;

export function AddDeviceChooser({ vid, localDeviceHttp, canAddLora, loraBlockedWhy, onLoraAdded, openRouterWizard, initialOpen = null }: AddDeviceChooserProps) {
  const [open, setOpen] = useState<Open>(initialOpen);
  const close = () => setOpen(null);
  return (
    <>
      <AddDeviceMenu
        localDeviceHttp={localDeviceHttp}
        onAddHub={() => setOpen('hub')}
        onAddShelly={() => setOpen('shelly')}
        onAddLinkTap={() => setOpen('linktap')}
        onAddGps={() => setOpen('gps')}
        onAddNetwork={() => openRouterWizard({})}
        onAddLora={() => setOpen('lora')}
        canAddLora={canAddLora}
        loraBlockedWhy={loraBlockedWhy}
      />
      {open === 'hub' && <AddHubDialog onClose={close} />}
      {open === 'shelly' && <AddShellyDeviceDialog onClose={close} />}
      {open === 'linktap' && <AddLinkTapValveDialog onClose={close} />}
      {open === 'gps' && (
        <AddGpsSourceDialog
          lanReach={localDeviceHttp}
          onClose={close}
          onRouterWizard={(kind) => {
            close();
            openRouterWizard({ initialVendor: kind, gpsFirst: true });
          }}
        />
      )}
      {open === 'lora' && <AddLoraSensorDialog vid={vid} onAdded={onLoraAdded} onJoined={onLoraAdded} onClose={close} />}
    </>
  );
}

/** The router wizard as the Devices tab draws it. */
export function RouterWizard({ request, localDeviceHttp, onClose }: { request: RouterWizardRequest; localDeviceHttp: boolean; onClose(): void }) {
  return (
    <AddRouterWizard
      localDeviceHttp={localDeviceHttp}
      initialVendor={request.initialVendor}
      gpsFirst={request.gpsFirst}
      linkGps={request.linkGps}
      onClose={onClose}
    />
  );
}
