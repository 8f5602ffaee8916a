// The alert categories a destination can be given, the channels alerts travel on and the
// web-hook formats. The cloud sends the alerts; these tables are what the page shows and
// stores.

export interface AlertCategory {
  key: string;
  label: string;
  critical: boolean;
  description: string;
}

export const ALERT_CATEGORIES: readonly AlertCategory[] = Object.freeze([
  { key: 'flood', label: 'Flood & water intrusion', critical: true, description: 'Bilge or leak sensor triggered, automatic water shut-off fired' },
  { key: 'shore_power', label: 'Shore power', critical: true, description: 'Shore power lost or restored, dock voltage out of range' },
  { key: 'battery', label: 'Batteries', critical: true, description: 'House or engine battery low, battery voltage readings' },
  { key: 'water', label: 'Fresh water system', critical: false, description: 'Valve opened or closed, watering started or stopped, volume limit, flow faults' },
  { key: 'climate', label: 'Climate', critical: false, description: 'Temperature or humidity out of range, freeze warning' },
  { key: 'security', label: 'Security & safety', critical: true, description: 'Motion, door or hatch opened, smoke' },
  { key: 'anchor', label: 'Anchor watch', critical: true, description: 'Anchor drag alarm and the inner warning ring' },
  { key: 'security_zone', label: 'Away Mode: vessel moved', critical: true, description: 'The vessel moved from where it was when Away Mode was turned on' },
  { key: 'presence', label: 'Away Mode: activity', critical: true, description: 'Activity while the vessel is in Away Mode' },
  { key: 'location', label: 'Location sharing', critical: false, description: 'Position shares with people you choose' },
  { key: 'health', label: 'System health', critical: false, description: 'Device offline, sensor battery low, gateway disconnected' },
]);

export const ALL_CATEGORY_KEYS: readonly string[] = Object.freeze(ALERT_CATEGORIES.map((c) => c.key));
export const CRITICAL_CATEGORY_KEYS: readonly string[] = Object.freeze(ALERT_CATEGORIES.filter((c) => c.critical).map((c) => c.key));

const categoryKeySet = new Set(ALL_CATEGORY_KEYS);
export const isCategoryKey = (key: unknown): key is string => typeof key === 'string' && categoryKeySet.has(key);

/** The category's label; a key that is not listed is shown as itself. */
export function categoryLabel(key: string): string {
  return ALERT_CATEGORIES.find((c) => c.key === key)?.label ?? key;
}

export type Channel = 'push' | 'email' | 'sms' | 'whatsapp' | 'voice' | 'webhook';
export const CHANNELS: readonly Channel[] = Object.freeze(['push', 'email', 'sms', 'whatsapp', 'voice', 'webhook']);
export const isChannel = (v: unknown): v is Channel => typeof v === 'string' && (CHANNELS as readonly string[]).includes(v);

export interface ChannelInfo {
  label: string;
  icon: string;
  placeholder: string;
}

export const CHANNEL_INFO: Readonly<Record<Channel, ChannelInfo>> = Object.freeze({
  push: { label: 'App notification', icon: '📱', placeholder: '' },
  email: { label: 'Email', icon: '✉️', placeholder: 'name@example.com' },
  sms: { label: 'SMS', icon: '💬', placeholder: '+1 555 123 4567' },
  whatsapp: { label: 'WhatsApp', icon: '🟢', placeholder: '+1 555 123 4567' },
  voice: { label: 'Voice call', icon: '📞', placeholder: '+1 555 123 4567' },
  webhook: { label: 'Webhook', icon: '🔗', placeholder: 'https://…' },
});

/** The channels a manager adds by hand, in the order the form offers them. */
export const MANUAL_CHANNELS: readonly Channel[] = Object.freeze(['email', 'sms', 'whatsapp', 'voice']);

/** The categories a new destination gets when none are given. */
export function defaultCategoriesFor(channel: Channel): string[] {
  return channel === 'push' ? [...ALL_CATEGORY_KEYS] : [...CRITICAL_CATEGORY_KEYS];
}

export type WebhookTemplate = 'generic' | 'home_assistant' | 'ifttt' | 'discord' | 'slack';

export const WEBHOOK_TEMPLATES: readonly { value: WebhookTemplate; label: string }[] = Object.freeze([
  { value: 'generic', label: 'Generic JSON' },
  { value: 'home_assistant', label: 'Home Assistant' },
  { value: 'ifttt', label: 'IFTTT' },
  { value: 'discord', label: 'Discord' },
  { value: 'slack', label: 'Slack' },
]);

export function normalizeTemplate(v: unknown): WebhookTemplate {
  return WEBHOOK_TEMPLATES.find((t) => t.value === v)?.value ?? 'generic';
}

export function templateLabel(v: unknown): string {
  const t = normalizeTemplate(v);
  return WEBHOOK_TEMPLATES.find((x) => x.value === t)!.label;
}

export const CALL_DELAYS_MIN: readonly number[] = Object.freeze([1, 2, 5, 10, 15, 30, 60]);
export const DEFAULT_CALL_DELAY_MIN = 2;

export function normalizeCallDelay(v: unknown): number {
  return typeof v === 'number' && CALL_DELAYS_MIN.includes(v) ? v : DEFAULT_CALL_DELAY_MIN;
}
