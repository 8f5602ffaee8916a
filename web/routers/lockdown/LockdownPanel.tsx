// The security sub-panel of the router panel: what the router enforces now, the approved
// devices (by scope), the traffic filter with its exceptions and always-allowed entries, and
// the apply step with its warnings. The router panel owns the data and the handlers.

import { useId, useState } from 'react';

import {
  EVERYONE_OFF_CHOICE,
  EVERYONE_OFF_WARNING,
  LOCKDOWN_SCOPES,
  LOCKDOWN_SUMMARIES,
  SCOPE_LABELS,
  coversWireless,
  cutsEveryoneOff,
  lockdownRequest,
  macProblem,
  normalizeMac,
  policyKind,
  policyWarnings,
  privateMacWarning,
  routerModeCheck,
  unseenDevicesText,
  type ListedDevice,
  type LockdownPolicy,
  type LockdownScope,
} from './lockdown';

export interface EssentialEntry {
  id: string;
  label: string;
  /** Shown while the entry is unchecked. */
  reason: string;
  critical: boolean;
}

export interface LockdownPanelProps {
  policy: LockdownPolicy;
  stateRead: boolean;
  supportedScopes: readonly LockdownScope[];
  planned: readonly ListedDevice[];
  /** Names (or roles) of vessel devices the router cannot see. */
  unresolved: readonly string[];
  essentials: readonly EssentialEntry[];
  allowIds: readonly string[];
  exceptions: readonly ListedDevice[];
  netMode: string | null | undefined;
  busy: boolean;
  canEnforce: boolean;
  drift: boolean;
  released: boolean;
  extraWarnings: readonly string[];
  onScope(scope: LockdownScope): void;
  onEgress(on: boolean): void;
  onToggleEssential(id: string, on: boolean): void;
  onAddMac(mac: string): void;
  onAddException(mac: string): void;
  /**
   * `everyoneOff`: the user chose, in so many words, a lockdown that lets no device through.
   * Without it the section sends no such request.
   */
  onApply(choice: { everyoneOff: boolean }): void;
}

const SCOPE_ADVICE: Readonly<Record<LockdownScope, { text: string; tone: 'good' | 'warn' | 'plain' }>> = {
  wired: {
    text: 'Recommended. A LAN port has no password, so this closes the gap Wi-Fi already covers — and wired addresses never change, so nothing gets locked out later.',
    tone: 'good',
  },
  wireless: {
    text: 'Wi-Fi already requires the password, so this adds little — and phones change their Wi-Fi address periodically, which can lock them out.',
    tone: 'warn',
  },
  both: {
    text: 'The strictest setting. Covers the LAN ports and Wi-Fi, but phones change their Wi-Fi address periodically and can lock themselves out.',
    tone: 'plain',
  },
  off: { text: 'Any device that can reach this network may use it.', tone: 'plain' },
};

const SCOPE_HINT =
  'This router cannot tell wired traffic from Wi-Fi traffic in its firewall — its LAN is a single bridge, so a rule sees every device the same way. Use “Wired and Wi-Fi”, or leave it off.';

const ROW_ICONS: Readonly<Record<ListedDevice['source'], string>> = { self: '📱', manual: '✏️', device: '⭐' };

function MacField({
  label,
  scope,
  disabled,
  onAdd,
}: {
  label: string;
  scope: LockdownScope;
  disabled: boolean;
  onAdd(mac: string): void;
}) {
  const [text, setText] = useState('');
  const id = useId();
  const problem = text.trim() === '' ? null : macProblem(text);
  const mac = problem === null ? normalizeMac(text) : null;
  const warning = mac !== null ? privateMacWarning(mac, scope) : null;
  return (
    <div className="lockdown-add">
      <label htmlFor={id}>{label}</label>
      <input id={id} value={text} disabled={disabled} onChange={(e) => setText(e.target.value)} />
      <button
        type="button"
        className="btn-secondary"
        disabled={disabled || mac === null}
        onClick={() => {
          if (mac === null) return;
          onAdd(mac);
          setText('');
        }}
      >
        Add
      </button>
      {problem && <p className="router-error">{problem}</p>}
      {warning && <p className="form-hint">{warning}</p>}
    </div>
  );
}

function DeviceRows({ rows }: { rows: readonly ListedDevice[] }) {
  return (
    <ul className="lockdown-list">
      {rows.map((d) => (
        <li key={d.mac}>
          {ROW_ICONS[d.source]} {d.label} <span className="form-hint">{d.mac}</span>
        </li>
      ))}
    </ul>
  );
}

export function LockdownPanel(props: LockdownPanelProps) {
  const { policy, busy, canEnforce } = props;
  const [confirming, setConfirming] = useState(false);
  const [everyoneOff, setEveryoneOff] = useState(false);
  const controlsOff = busy || !canEnforce;
  const kind = policyKind(policy);
  const [title, detail] = LOCKDOWN_SUMMARIES[kind];
  const mode = routerModeCheck(props.netMode);
  const unresolvedText = unseenDevicesText(props.unresolved);
  const offEssentials = props.essentials.filter((e) => !props.allowIds.includes(e.id));
  const criticalOff = offEssentials.filter((e) => e.critical);
  const blockedByCritical = policy.egressFilter && criticalOff.length > 0;
  const advice = SCOPE_ADVICE[policy.deviceAcl];
  const nobodyThrough = cutsEveryoneOff(
    lockdownRequest(
      kind,
      props.planned.map((d) => d.mac),
      props.exceptions.map((d) => d.mac),
    ),
  );
  const closeConfirm = () => {
    setConfirming(false);
    setEveryoneOff(false);
  };

  return (
    <div className="lockdown-panel">
      {props.stateRead && (
        <p className="lockdown-summary" data-testid="lockdown-summary">
          <strong>{title}</strong> — {detail}
        </p>
      )}
      {mode.warning && <p className="router-warning">⚠️ {mode.warning}</p>}
      {props.released && (
        <p className="router-error">
          🛑 <strong>The restrictions were switched off automatically.</strong> The router could not reach your hub, so it
          released them to keep the vessel reporting — the network is unrestricted right now. Check the hub is running, then
          apply these settings again.
        </p>
      )}
      {props.drift && (
        <p className="router-error">
          🛑 The router's firewall does not match what this app last applied — it was changed some other way. What is shown
          below is what the router is actually enforcing; applying will overwrite it.
        </p>
      )}
      {!canEnforce && (
        <p className="form-hint">
          🖥️ These settings can be viewed here but changed only from the desktop app. This router's firmware cannot remove a
          firewall rule over its own API — only add one — so the app applies them a different way, which needs the desktop
          build.
        </p>
      )}

      <fieldset className="lockdown-group">
        <legend>🔌 Approved devices</legend>
        <p className="form-hint">Which devices may use this network at all.</p>
        {LOCKDOWN_SCOPES.map((scope) => {
          const supported = props.supportedScopes.includes(scope);
          return (
            <label key={scope} className={supported ? 'lockdown-scope' : 'lockdown-scope lockdown-dimmed'} title={supported ? undefined : SCOPE_HINT}>
              <input
                type="radio"
                name="aclScope"
                value={scope}
                checked={policy.deviceAcl === scope}
                disabled={controlsOff || !supported}
                onChange={() => props.onScope(scope)}
              />
              {SCOPE_LABELS[scope]}
              {supported ? '' : ' (not on this router)'}
            </label>
          );
        })}
        <p className={advice.tone === 'good' ? 'lockdown-good' : advice.tone === 'warn' ? 'router-warning' : 'form-hint'}>
          {advice.text}
        </p>
        {policy.deviceAcl !== 'off' && (
          <>
            {unresolvedText && <p className="router-error">{unresolvedText}</p>}
            {props.planned.length === 0 ? (
              <p className="form-hint">No devices match this setting yet — load the connected devices list first.</p>
            ) : (
              <DeviceRows rows={props.planned} />
            )}
            <MacField label="Add by hardware address" scope={policy.deviceAcl} disabled={controlsOff} onAdd={props.onAddMac} />
            {coversWireless(policy.deviceAcl) && (
              <p className="form-hint">
                Phones change their Wi-Fi address periodically. This app keeps its own entry up to date on its own; other phones
                may need “Private Wi-Fi Address” turned off for this network.
              </p>
            )}
          </>
        )}
      </fieldset>

      <fieldset className="lockdown-group">
        <legend>🌐 Traffic filter</legend>
        <p className="form-hint">Where this connection is allowed to go. Separate from the device list above.</p>
        <label>
          <input
            type="checkbox"
            checked={policy.egressFilter}
            disabled={controlsOff}
            onChange={(e) => props.onEgress(e.target.checked)}
          />
          Only carry Quaybright traffic
        </label>
        <p className="form-hint">
          Stops general internet use on this connection, so a monitoring SIM only pays for monitoring. It narrows what the
          connection carries — it is not an absolute block.
        </p>
        {policy.egressFilter && (
          <>
            <p>These devices keep internet access (everything else on this network loses it):</p>
            {props.exceptions.length === 0 ? (
              <p className="form-hint">No exceptions yet — every device on this network loses internet access.</p>
            ) : (
              <DeviceRows rows={props.exceptions} />
            )}
            <MacField
              label="Add device by hardware address"
              scope={policy.deviceAcl}
              disabled={controlsOff}
              onAdd={props.onAddException}
            />
            {props.essentials.length > 0 && (
              <div className="lockdown-essentials">
                <p>Always allowed:</p>
                {props.essentials.map((e) => {
                  const on = props.allowIds.includes(e.id);
                  return (
                    <div key={e.id}>
                      <label>
                        <input
                          type="checkbox"
                          checked={on}
                          disabled={controlsOff}
                          onChange={(ev) => props.onToggleEssential(e.id, ev.target.checked)}
                        />
                        {e.label}
                      </label>
                      {!on && <p className="form-hint">{`${e.critical ? '🛑 ' : '⚠️ '}${e.reason}`}</p>}
                    </div>
                  );
                })}
                {criticalOff.length > 0 && (
                  <p className="router-error">
                    {`🛑 This would stop the vehicle reporting. Turn ${criticalOff.map((e) => e.label).join(', ')} back on before applying.`}
                  </p>
                )}
              </div>
            )}
          </>
        )}
      </fieldset>

      {canEnforce && !confirming && (
        <button type="button" className="btn-primary" disabled={busy || blockedByCritical} onClick={() => setConfirming(true)}>
          Apply security settings…
        </button>
      )}
      {canEnforce && confirming && (
        <div className="router-confirm">
          <p>Before you apply:</p>
          <ul>
            {[...policyWarnings(policy), ...props.extraWarnings].map((w) => (
              <li key={w}>{w}</li>
            ))}
          </ul>
          <p className="form-hint">Changes take about ten seconds to come into effect on the router.</p>
          {nobodyThrough && (
            <div data-testid="lockdown-everyone-off">
              <p className="router-error">🛑 {EVERYONE_OFF_WARNING}</p>
              <label>
                <input type="checkbox" checked={everyoneOff} disabled={busy} onChange={(e) => setEveryoneOff(e.target.checked)} />
                {EVERYONE_OFF_CHOICE}
              </label>
            </div>
          )}
          <button
            type="button"
            className="btn-primary"
            disabled={busy || blockedByCritical || (nobodyThrough && !everyoneOff)}
            onClick={() => {
              const choice = { everyoneOff: nobodyThrough && everyoneOff };
              closeConfirm();
              props.onApply(choice);
            }}
          >
            Apply
          </button>
          <button type="button" className="btn-secondary" onClick={closeConfirm}>
            Cancel
          </button>
        </div>
      )}
    </div>
  );
}
