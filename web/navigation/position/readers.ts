// One fix from a GPS source (a router's local API through the driver of its kind, an NMEA
// feed through the native commands, this device's own location), and the two live streams:
// this device's location and an NMEA listener. Every failure is one sentence for the user,
// shown unchanged.

import {
  LOCATION_NOT_AVAILABLE,
  getCurrentPosition,
  isMacDesktop,
  isMobileAppBuild,
  toFix,
  type Fix,
} from '../../core/store/vehicleLocation';
import { readCradlepointSourceGps, readGlinetSourceGps, readPeplinkSourceGps } from '../../routers';
import { messageOf } from '../../core/base/guards';
import { getMobileShell } from '../../shell';
import { parseNmeaPosition } from './nmea';
import { readRouterCredential, type GpsSourceRecord, type RouterCredential } from './sources';
import { navigationEnvironment } from '../navigationEnvironment';

const NMEA_CAPTURE_MS = 5_000;

export const NMEA_NEEDS_DESKTOP = "NMEA feeds need the desktop app — a browser or phone app can't open raw network sockets.";
export const LIVE_NMEA_NEEDS_DESKTOP = 'Live NMEA needs the desktop app.';

// ---- One fix ----------------------------------------------------------------------------------

export async function readGpsSourceFix(source: GpsSourceRecord, credential?: RouterCredential): Promise<Fix> {
  const cred = credential ?? readRouterCredential(source.id);
  switch (source.gpsSource) {
    case 'phone':
      return getCurrentPosition();
    case 'cradlepoint':
      return readCradlepointSourceGps(source, cred);
    case 'peplink':
      return readPeplinkSourceGps(source, cred);
    case 'nmea': {
      const env = navigationEnvironment().position;
      if (!env.inDesktopShell()) throw new Error(NMEA_NEEDS_DESKTOP);
      let captured: unknown;
      try {
        captured = await env.invoke('read_nmea', {
          host: source.gpsHost || '',
          // A port typed into a form may be stored as text; the native side takes a number.
          port: Number(source.gpsPort) || 10110,
          protocol: source.gpsProtocol || 'tcp',
          timeoutMs: NMEA_CAPTURE_MS,
        });
      } catch (e) {
        throw new Error(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
      }
      const text = typeof captured === 'string' ? captured : String((captured as { text?: unknown } | null)?.text ?? '');
      const fix = parseNmeaPosition(text);
      if (!fix) throw new Error('Connected, but no valid position sentence (RMC/GGA) arrived — is the source actually sending NMEA 0183?');
      return fix;
    }
    case 'starlink':
      throw new Error('A Starlink’s position is read by the vessel’s hub, not by this app.');
    default:
      return readGlinetSourceGps(source, cred);
  }
}

// ---- This device's location, streamed -------------------------------------------------------

const MAC_WATCH_EVERY_MS = 10_000;
/** How long this device's location may take to give its first fix. */
export const LOCATION_FIX_LIMIT_MS = 60_000;
export const LOCATION_FIX_TIMED_OUT = 'Timed out waiting for a location fix.';

/** Streams fixes from this device; answers the function that stops the stream. */
export function watchPhonePosition(onFix: (fix: Fix) => void, onError: (message: string) => void): () => void {
  const plugin = getMobileShell()?.geolocation;
  if (plugin && isMobileAppBuild()) {
    let stopped = false;
    let watchId: string | null = null;
    plugin
      .watchPosition({ enableHighAccuracy: true, timeout: 30_000 }, (p, err) => {
        if (stopped) return;
        if (err || !p) onError(messageOf(err, 'watch failed'));
        else {
          const fix = toFix(p.coords.latitude, p.coords.longitude, p.coords.accuracy ?? undefined);
          if (fix) onFix(fix);
        }
      })
      .then((id) => {
        watchId = id;
        if (stopped) void plugin.clearWatch({ id }).catch(() => {});
      })
      .catch((e: unknown) => {
        if (!stopped) onError(messageOf(e, 'watch failed'));
      });
    return () => {
      stopped = true;
      if (watchId !== null) void plugin.clearWatch({ id: watchId }).catch(() => {});
    };
  }

  if (isMacDesktop()) {
    // One call at a time: a first fix (or a permission prompt) may take longer than 10 s,
    // and a request made while another is in flight replaces it, so overlapping calls
    // would each end timed out.
    const { clock } = navigationEnvironment().position;
    let stopped = false;
    let timer: unknown = null;
    const tick = async () => {
      timer = null;
      try {
        const fix = await getCurrentPosition();
        if (!stopped) onFix(fix);
      } catch (e) {
        if (!stopped) onError(messageOf(e, 'watch failed'));
      }
      if (!stopped) timer = clock.setTimeout(() => void tick(), MAC_WATCH_EVERY_MS);
    };
    void tick();
    return () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
    };
  }

  const geo = typeof navigator !== 'undefined' ? navigator.geolocation : undefined;
  if (!geo) throw new Error(LOCATION_NOT_AVAILABLE);
  // With no location service behind it the engine never answers a watch, neither with a
  // fix nor an error: without a first fix in time the watch is given up and says so.
  const { clock } = navigationEnvironment().position;
  let firstFixTimer: unknown = null;
  const stopTimer = () => {
    if (firstFixTimer !== null) clock.clearTimeout(firstFixTimer);
    firstFixTimer = null;
  };
  const id = geo.watchPosition(
    (p) => {
      const fix = toFix(p.coords.latitude, p.coords.longitude, p.coords.accuracy);
      if (!fix) return;
      stopTimer();
      onFix(fix);
    },
    (e) => onError(messageOf(e, 'watch failed')),
    { enableHighAccuracy: true, maximumAge: 5_000 },
  );
  firstFixTimer = clock.setTimeout(() => {
    firstFixTimer = null;
    geo.clearWatch(id);
    onError(LOCATION_FIX_TIMED_OUT);
  }, LOCATION_FIX_LIMIT_MS);
  return () => {
    stopTimer();
    geo.clearWatch(id);
  };
}

// ---- Live NMEA ------------------------------------------------------------------------------

/** Text held without a line end is dropped past this size: a feed that never ends a line is not NMEA. */
export const NMEA_BUFFER_LIMIT = 64 * 1024;

/**
 * Listens to an NMEA feed through the native listener; answers the function that stops it.
 * A UDP source with no sender named takes the first sender heard and only that one (the
 * native side drops the rest); `onSender` hears its address once, to show and keep it.
 */
export async function listenNmea(id: string, source: GpsSourceRecord, onFix: (fix: Fix) => void, onSender?: (address: string) => void): Promise<() => void> {
  const env = navigationEnvironment().position;
  if (!env.inDesktopShell()) throw new Error(LIVE_NMEA_NEEDS_DESKTOP);
  let buffer = '';
  let sender: string | null = null;
  const unlisten = await env.listen<{ id?: unknown; text?: unknown; sender?: unknown }>('nmea-data', (e) => {
    const p = e.payload;
    if (!p || p.id !== id || typeof p.text !== 'string') return;
    if (typeof p.sender === 'string' && p.sender && p.sender !== sender) {
      sender = p.sender;
      onSender?.(p.sender);
    }
    buffer += p.text;
    const end = buffer.lastIndexOf('\n');
    if (end < 0) {
      if (buffer.length > NMEA_BUFFER_LIMIT) buffer = '';
      return;
    }
    const complete = buffer.slice(0, end + 1);
    buffer = buffer.slice(end + 1);
    const fix = parseNmeaPosition(complete);
    if (fix) onFix(fix);
  });
  try {
    await env.invoke('start_nmea_listener', {
      id,
      host: source.gpsHost || '',
      // The native side takes the port as an unsigned 16-bit number, never as text.
      port: Number(source.gpsPort) || 10110,
      protocol: source.gpsProtocol || 'tcp',
    });
  } catch (e) {
    unlisten();
    throw new Error(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
  }
  return () => {
    unlisten();
    env.invoke('stop_nmea_listener', { id }).catch(() => {});
  };
}
