// Constants shared by the cloud client and the vessel store. This module is a leaf: it
// imports nothing of ours, so either side may import it without forming a cycle.
//
// Sections are owned by the module that defines their meaning; append to your own section.

// ---- Vessel store: storage keys ---------------------------------------------------------

/**
 * This device's own preferences. Both wipes (another account signs in, or a hub-served
 * copy starts up) keep them. `lt_unit`, `lt_temp_unit` and `lt_tz` are also vessel keys
 * and still travel with the vessel configuration.
 */
export const LOCAL_ONLY_KEYS: readonly string[] = Object.freeze([
  'lt_notif_sync',
  'lt_unit',
  'lt_temp_unit',
  'lt_tz',
  'lt_is_cloud_polling',
  'lt_is_local_polling',
  'lt_alert_offline',
  'lt_notif_enabled',
  'lt_alarm_sound',
  'lt_alarm_vol',
  'lt_alarm_repeat',
  'lt_event_sim',
  'lt_unconfirmed_signup',
]);

/** The last look at a marina's or dock's board: `qb.social.seen.<kind>.<id>` → ms. */
export const SOCIAL_SEEN_KEY_PREFIX = 'qb.social.seen.';

/**
 * Prefixes of the keys that hold one account's vessel data (what the wipes remove): a GPS
 * source's router password (`gps_cred_`) and a router's admin password (`net_cred_`) go too —
 * router ids follow the router's hardware address, so a credential left behind would sign
 * the next account in to the same router. The last looks at places go as well: left behind,
 * they would give the next account the previous one's place ids and a wrong "new since you
 * looked" divider.
 */
export const ACCOUNT_DATA_KEY_PREFIXES: readonly string[] = Object.freeze(['lt_', 'sh_', 'gps_cred_', 'net_cred_', SOCIAL_SEEN_KEY_PREFIX]);

/** Every vessel's record, vessel id → {id, config}. */
export const VEHICLES_KEY = 'lt_vehicles';
export const ACTIVE_VEHICLE_ID_KEY = 'lt_active_vehicle_id';
export const DELETED_VEHICLES_KEY = 'lt_deleted_vehicles';
export const PENDING_CREATES_KEY = 'lt_pending_creates';
/** The signed-in member's role on the active vessel, and "1" when they own it. */
export const MY_ROLE_KEY = 'lt_my_role';
export const IS_OWNER_KEY = 'lt_is_owner';
/** The vessel's shared LAN-device password, cached with the vessel it belongs to. */
export const LOCAL_PASSWORD_KEY = 'sh_local_password';
export const LOCAL_PASSWORD_VID_KEY = 'sh_local_password_vid';
/** Retired: removed at start-up. */
export const RETIRED_SYNC_CLOUD_KEY = 'lt_sync_cloud';
export const DEMO_VEHICLE_ID = 'demo-vehicle';

// ---- Cloud client: API base and session keys ---------------------------------------------

/**
 * The cloud API's base URL. A build setting (`VITE_QB_API_BASE`), so a test or staging
 * build points the whole page at another server; the maker's API host otherwise. The
 * identity token is only ever sent to this origin (or to the hub that served the page).
 */
export const DEFAULT_WORKER_URL: string = (
  (typeof import.meta.env?.VITE_QB_API_BASE === 'string' && import.meta.env.VITE_QB_API_BASE.trim()) ||
  'https://api.quorbit.com'
).replace(/\/+$/, '');

/**
 * The address abuse reports go to (a build setting, `VITE_QB_ABUSE_EMAIL`): the support card
 * and the report dialog link to it.
 */
export const ABUSE_EMAIL: string =
  (typeof import.meta.env?.VITE_QB_ABUSE_EMAIL === 'string' && import.meta.env.VITE_QB_ABUSE_EMAIL.trim()) || 'abuse@quorbit.com';

/** The uid whose data web storage currently holds; absent when none. */
export const DATA_OWNER_KEY = 'lt_data_owner_uid';

/**
 * The realtime feed caches documents per account under `qb.feed.v1.<uid>.…`; the data-owner
 * wipe removes the previous owner's entries too, so a direct switch from one account to
 * another leaves nothing of the first readable.
 */
export const FEED_CACHE_KEY_PREFIX = 'qb.feed.v1.';

// ---- Configuration sync: storage keys ----------------------------------------------------

/**
 * `lt_cfg_base_<vid>`: the cloud configuration this device last agreed with for a vessel,
 * {rev, values}. An `lt_` key, so it goes with the account's data in the owner wipe.
 */
export const CONFIG_BASE_KEY_PREFIX = 'lt_cfg_base_';
