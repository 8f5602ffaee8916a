// The router panel's restart buttons: the modem and the whole router.

import { Confirm, usePanel } from './panelFrame';

export function RebootButtons() {
  const p = usePanel();
  return (
    <div className="router-actions">
      {typeof p.driver.rebootModem === 'function' && (
        <Confirm
          label="♻️ Restart modem"
          question="⚠️ Restarting the modem drops cellular for ~30 seconds (Wi-Fi and LAN stay up)."
          yes="Yes, restart modem"
          disabled={p.busy || !p.may}
          onYes={() =>
            void p.act((s) => p.driver.rebootModem!(s)).then((r) => {
              if (r !== null) p.say(true, 'Modem restarting — cellular drops for ~30 seconds.');
            })
          }
        />
      )}
      {p.driver.capabilities.reboot && typeof p.driver.reboot === 'function' && (
        <Confirm
          label="🔁 Reboot router"
          question="⚠️ Rebooting the router takes the whole vessel network down for a minute or two."
          yes="Yes, reboot"
          disabled={p.busy || !p.may}
          onYes={() =>
            void p.act((s) => p.driver.reboot!(s)).then((r) => {
              if (r !== null) p.say(true, 'Rebooting — the router will be back in a minute or two.');
            })
          }
        />
      )}
    </div>
  );
}
