// The router panel's remote actions: commands sent to the router through the hub, run at once
// aboard or at its next check-in.

import { ROUTER_COMMANDS, routerCommandResultText, sendRouterCommand } from '../../hub/index';
import { routersEnvironment } from '../routersEnvironment';
import { Confirm, Section, usePanel } from './panelFrame';

const REMOTE_COMMANDS = ['report_now', 'reboot_modem', 'reboot', 'lockdown_on', 'lockdown_off'] as const;

export function RemoteActionsSection() {
  const p = usePanel();
  const send = async (id: (typeof REMOTE_COMMANDS)[number]) => {
    const command = ROUTER_COMMANDS[id];
    const result = await sendRouterCommand(p.device, id, routersEnvironment().common.hubContext());
    p.say(result.ok, routerCommandResultText(result, command.label));
  };
  return (
    <Section icon="🛰️" title="Remote actions" summary="Report now · restart modem · reboot · lockdown">
      <p className="form-hint">Sent to the router wherever you are: aboard it runs at once, away it runs at the router's next check-in.</p>
      {REMOTE_COMMANDS.map((id) => {
        const command = ROUTER_COMMANDS[id];
        return (
          <Confirm
            key={id}
            label={command.label}
            question={command.consequence ? `${command.consequence} It runs as soon as the router can be reached.` : 'Send this to the router?'}
            yes="Yes, send"
            disabled={p.busy || !p.may}
            onYes={() => void send(id)}
          />
        );
      })}
    </Section>
  );
}
