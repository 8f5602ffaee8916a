// The notifications tab's timing and integration panels: "Offline alerts" (offline-alert
// thresholds, the shortest outage that counts, snoozing non-critical alerts), "Alarms in
// each mode" (the presence postures' alarm matrix) and "Integrations" (the vessel's web
// hook and its access token).

import { useEffect, useState } from 'react';

import {
  MODE_ALARM_KINDS,
  MODE_ALARM_LABELS,
  PRESENCE_MODE_LABELS,
  PRESENCE_POSTURES,
  readModeAlarms,
  writeModeAlarms,
} from '../core/alarm';
import {
  ALERTS_SNOOZED_UNTIL_KEY,
  ALL_CATEGORY_KEYS,
  EMPTY_TOKEN_STATE,
  OUTAGE_MIN_KEY,
  SNOOZE_HOURS,
  TOKEN_SCOPES,
  WEBHOOK_TEMPLATES,
  addNotifyEndpoint,
  createIntegrationToken,
  isVesselManager,
  normalizeWebhookUrl,
  offlineChoices,
  outageChoices,
  readIntegrationToken,
  removeNotifyEndpoint,
  revokeIntegrationToken,
  scopeLabel,
  snoozeValue,
  snoozedUntil,
  templateLabel,
  tokenPrefix,
  type TokenAnswer,
  type TokenScope,
  type TokenState,
  type WebhookTemplate,
} from '../core/alerts';
import { systemClock, type Clock } from '../core/base/clock';
import { readKey, writeKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, announceSettingsUpdated } from '../core/base/windowEvents';
import { getActiveVehicleId } from '../core/store/VehicleManager';
import { formatDateTime } from '../core/store/vesselTime';
import { getMyRole, hasCapability } from '../core/store/vehicleCapabilities';
import { clockTime } from './format';
import { useRereadOn, useTicking } from './hooks';
import { useEndpoints } from './useEndpoints';

function store(key: string, value: string): void {
  writeKey(key, value);
  announceSettingsUpdated();
}

// ---- Offline alerts --------------------------------------------------------------------------

export function OfflineAlertsPanel({ clock = systemClock }: { clock?: Clock }) {
  useRereadOn([WINDOW_EVENTS.settingsUpdated]);
  const now = useTicking(30_000, clock);
  void now;
  const hub = offlineChoices('hub', readKey('sh_offline_hub_mins'));
  const device = offlineChoices('device', readKey('sh_offline_device_mins'));
  const outage = outageChoices(readKey(OUTAGE_MIN_KEY));
  const until = snoozedUntil(readKey(ALERTS_SNOOZED_UNTIL_KEY), clock.now());

  const selector = (label: string, hint: string, key: string, c: { value: number; choices: { mins: number; label: string }[] }) => (
    <div className="form-row">
      <label className="form-label">
        {label}
        <select className="form-input" value={c.value} onChange={(e) => store(key, e.target.value)}>
          {c.choices.map((o) => (
            <option key={o.mins} value={o.mins}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <p className="form-hint">{hint}</p>
    </div>
  );

  return (
    <section className="glass-card" aria-label="Offline alerts">
      <h3>Offline alerts</h3>
      <p className="form-hint">
        The hub checks in every three hours and keeps a live connection in between; devices report through it. When one goes quiet longer
        than the time below, you get an offline alert — a silent boat can be a sign of trouble. Battery-powered sensors that sleep between
        events (like the flood sensor) are quiet by nature: you hear about one only after a full day without a word.
      </p>
      {selector('Hub offline', "Time before you're notified that the vessel's hub stopped reporting.", 'sh_offline_hub_mins', hub)}
      {selector(
        'Device offline',
        "Time before you're notified that any other reporting device went quiet — the LinkTap gateway, routers, and powered sensors alike.",
        'sh_offline_device_mins',
        device,
      )}
      {selector(
        'Short internet outages',
        "Internet outages shorter than this are shown greyed in the router's outage history, so a brief blip does not read like a real outage. They are still listed, and they still count toward the uptime figure.",
        OUTAGE_MIN_KEY,
        outage,
      )}
      <h4>Snooze alerts</h4>
      {until === null ? (
        <div>
          <p className="form-hint">Quiet non-critical alerts for a while (planned work, a known outage). Flood, security, and anchor alarms always sound through it.</p>
          {SNOOZE_HOURS.map((h) => (
            <button key={h} type="button" className="btn-secondary" onClick={() => store(ALERTS_SNOOZED_UNTIL_KEY, snoozeValue(clock.now(), h))}>
              {`${h}h`}
            </button>
          ))}
        </div>
      ) : (
        <div>
          <p>{`Non-critical alerts are silent until ${clockTime(until)}. Flood, security, and anchor alarms still sound.`}</p>
          <button type="button" className="btn-secondary" onClick={() => store(ALERTS_SNOOZED_UNTIL_KEY, '')}>
            Resume alerts
          </button>
        </div>
      )}
    </section>
  );
}

// ---- Alarms in each mode ---------------------------------------------------------------------

export function ModeAlarmsPanel() {
  useRereadOn([WINDOW_EVENTS.settingsUpdated, WINDOW_EVENTS.roleUpdated]);
  const matrix = readModeAlarms();
  const may = hasCapability(getMyRole(), 'change_hub_settings');
  return (
    <section className="glass-card" aria-label="Alarms in each mode">
      <h3>Alarms in each mode</h3>
      <p className="form-hint">Which alarms go off for this vessel in Aboard, Away and Anchor. Quiet Mode still decides how loud they are for you.</p>
      <table>
        <thead>
          <tr>
            <th />
            {PRESENCE_POSTURES.map((p) => (
              <th key={p}>{PRESENCE_MODE_LABELS[p]}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {MODE_ALARM_KINDS.map((k) => (
            <tr key={k}>
              <th>{MODE_ALARM_LABELS[k]}</th>
              {PRESENCE_POSTURES.map((p) => (
                <td key={p}>
                  <input
                    type="checkbox"
                    aria-label={`${MODE_ALARM_LABELS[k]} in ${PRESENCE_MODE_LABELS[p]}`}
                    checked={matrix[p][k]}
                    disabled={!may}
                    onChange={() => {
                      const next = readModeAlarms();
                      next[p][k] = !next[p][k];
                      writeModeAlarms(next);
                    }}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {!may && <p className="form-hint">Only an owner or co-owner can change these.</p>}
    </section>
  );
}

// ---- Integrations ----------------------------------------------------------------------------

export const WEBHOOK_RULE_TEXT =
  'Needs a public https:// address — a private or local address is unreachable from the cloud, and http would send your alerts in the clear.';

export interface TokenCalls {
  read(vid: string): Promise<TokenAnswer>;
  create(vid: string, scope: TokenScope): Promise<TokenAnswer>;
  revoke(vid: string): Promise<TokenAnswer>;
}

const pageTokenCalls: TokenCalls = {
  read: (vid) => readIntegrationToken(vid),
  create: (vid, scope) => createIntegrationToken(vid, scope),
  revoke: (vid) => revokeIntegrationToken(vid),
};

export interface IntegrationsPanelProps {
  manager?: boolean;
  calls?: TokenCalls;
  confirm?: (question: string) => boolean;
  clipboard?: { writeText(text: string): Promise<void> } | null;
}

function WebhookSection({ manager }: { manager: boolean }) {
  const [list, update] = useEndpoints();
  const [template, setTemplate] = useState<WebhookTemplate>('generic');
  const [address, setAddress] = useState('');
  const [error, setError] = useState<string | null>(null);
  const hook = list.find((e) => e.channel === 'webhook');

  const add = () => {
    if (normalizeWebhookUrl(address) === null) {
      setError(WEBHOOK_RULE_TEXT);
      return;
    }
    const answer = update((current) =>
      addNotifyEndpoint(current, {
        channel: 'webhook',
        address,
        label: templateLabel(template),
        categories: ALL_CATEGORY_KEYS,
        verified: true,
        template,
      }),
    );
    setError(answer.error);
    if (!answer.error) setAddress('');
  };

  return (
    <div className="integration-webhook">
      <h4>Webhook</h4>
      <p className="form-hint">
        We POST to this address the moment an alert fires — and again when it clears, so an automation you switch on can switch itself off.
      </p>
      {hook ? (
        <div className="status-row">
          <span>{templateLabel(hook.template)}</span> <code>{hook.address}</code>
          {manager && (
            <button type="button" className="btn-secondary" onClick={() => update((current) => removeNotifyEndpoint(current, hook.id))}>
              Remove
            </button>
          )}
        </div>
      ) : manager ? (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            add();
          }}
        >
          <select aria-label="Format" value={template} onChange={(e) => setTemplate(e.target.value as WebhookTemplate)}>
            {WEBHOOK_TEMPLATES.map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
          <input className="form-input" aria-label="Webhook address" placeholder="https://…" value={address} onChange={(e) => setAddress(e.target.value)} />
          <button type="submit" className="btn-primary">
            Save
          </button>
          {error && <p role="alert">{error}</p>}
        </form>
      ) : null}
      {!manager && <p className="form-hint">Only the owner and co-owners can change this vessel’s integration.</p>}
    </div>
  );
}

function TokenSection({ calls, confirm, clipboard }: Required<Pick<IntegrationsPanelProps, 'calls' | 'confirm'>> & { clipboard: IntegrationsPanelProps['clipboard'] }) {
  const vid = getActiveVehicleId();
  const [state, setState] = useState<TokenState>(EMPTY_TOKEN_STATE);
  // The full token is held only right after it was made; a token read back is never shown.
  const [fresh, setFresh] = useState<string | null>(null);
  const [shown, setShown] = useState(false);
  const [copyNote, setCopyNote] = useState<string | null>(null);
  const [scope, setScope] = useState<TokenScope>('read');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let stopped = false;
    void calls.read(vid).then((a) => {
      if (stopped) return;
      if (a.ok) setState(a.state);
      else setError(a.error);
    });
    return () => {
      stopped = true;
    };
  }, [vid, calls]);

  const run = async (call: () => Promise<TokenAnswer>, made: boolean) => {
    setBusy(true);
    setError(null);
    const a = await call();
    setBusy(false);
    if (!a.ok) {
      setError(a.error);
      return;
    }
    setState(a.state);
    setFresh(made ? a.state.token : null);
    setShown(made);
    setCopyNote(null);
  };

  const rotate = () => {
    const question =
      state.scope !== null && scope !== state.scope
        ? `Create a new token with “${scopeLabel(scope)}”? The current one stops working immediately.`
        : 'Create a new token? Anything using the current one stops working immediately.';
    if (confirm(question)) void run(() => calls.create(vid, scope), true);
  };
  const revoke = () => {
    if (confirm('Revoke this token? Anything using it stops reading immediately.')) void run(() => calls.revoke(vid), false);
  };
  const copy = async () => {
    if (!fresh) return;
    try {
      if (!clipboard) throw new Error('no clipboard');
      await clipboard.writeText(fresh);
      setCopyNote('Copied');
      setTimeout(() => setCopyNote((n) => (n === 'Copied' ? null : n)), 2000);
    } catch {
      setShown(true);
      setCopyNote('Could not copy — select the token above and copy it manually.');
    }
  };

  const description = TOKEN_SCOPES.find((s) => s.value === scope)?.description ?? '';
  return (
    <div className="integration-token">
      <p>
        Vessel ID: <code>{vid}</code>
      </p>
      <label>
        What this token may do{' '}
        <select value={scope} onChange={(e) => setScope(e.target.value as TokenScope)}>
          {TOKEN_SCOPES.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
      </label>
      <p className="form-hint">{description}</p>
      {state.token ? (
        <div>
          <p>{`Current token: ${scopeLabel(state.scope)}`}</p>
          <code data-testid="integration-token">{fresh && shown ? fresh : tokenPrefix(state.token)}</code>
          {fresh && (
            <>
              <button type="button" className="btn-secondary" onClick={() => setShown(!shown)}>
                {shown ? 'Hide' : 'Show'}
              </button>
              <button type="button" className="btn-secondary" onClick={() => void copy()}>
                {copyNote === 'Copied' ? 'Copied' : 'Copy'}
              </button>
            </>
          )}
          {copyNote && copyNote !== 'Copied' && <p role="status">{copyNote}</p>}
          {state.createdAt !== null && <p className="form-hint">{`Created ${formatDateTime(state.createdAt)}`}</p>}
          <button type="button" className="btn-secondary" disabled={busy} onClick={rotate}>
            Rotate
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={revoke}>
            Revoke
          </button>
        </div>
      ) : (
        <button type="button" className="btn-primary" disabled={busy} onClick={() => void run(() => calls.create(vid, scope), true)}>
          Create token
        </button>
      )}
      {error && <p role="alert">{error}</p>}
    </div>
  );
}

export function IntegrationsPanel({
  manager = isVesselManager(),
  calls = pageTokenCalls,
  confirm = (q) => globalThis.confirm?.(q) ?? false,
  clipboard = globalThis.navigator?.clipboard ?? null,
}: IntegrationsPanelProps) {
  return (
    <section className="glass-card" aria-label="Integrations">
      <h3>Integrations</h3>
      <WebhookSection manager={manager} />
      <h4>Read API</h4>
      <p className="form-hint">
        A token lets Home Assistant — or anything else — read this vessel’s status, and do whatever else you allow below. It works on this
        vessel and no other.
      </p>
      <p className="form-hint">Tokens do not expire. Keep this one as long as you like, and replace it whenever you want a new one — see “Rotate”.</p>
      {manager ? (
        <TokenSection calls={calls} confirm={confirm} clipboard={clipboard} />
      ) : (
        <p className="form-hint">Only the owner and co-owners can see this vessel’s token.</p>
      )}
      <p className="form-hint">One integration per vehicle.</p>
    </section>
  );
}
