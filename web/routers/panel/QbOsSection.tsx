// The router panel's Quaybright OS section: the card that installs it on this router.

import { announceSettingsUpdated } from '../../core/base/windowEvents';
import { routerVendorPatch } from '../osDetect';
import { OsInstallCard } from '../ui/OsInstallCard';
import { Section, usePanel } from './panelFrame';

export function QbOsSection() {
  const p = usePanel();
  return (
    <Section icon="⚓" title="Quaybright OS">
      <OsInstallCard
        device={p.device}
        maySetRouter={p.may}
        onFlashed={(verdict) => {
          const patch = routerVendorPatch(p.device, verdict);
          if (patch) p.patchRecord(patch);
          announceSettingsUpdated();
          const firmware = typeof patch?.netFirmware === 'string' ? patch.netFirmware : '';
          p.say(true, `This router now runs ${firmware || 'Quaybright OS'}.`);
        }}
      />
    </Section>
  );
}
