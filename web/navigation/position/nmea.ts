// Positions out of NMEA 0183 text (RMC and GGA from any talker). Pure.

import { toFix, type Fix } from '../../core/store/vehicleLocation';
import { radius95Of } from './accuracy';

/** A line without "*" passes; otherwise the XOR between "$" and the last "*" must match. */
export function nmeaChecksumOk(sentence: string): boolean {
  const star = sentence.lastIndexOf('*');
  if (star < 0) return true;
  const want = sentence.slice(star + 1, star + 3);
  if (!/^[0-9A-Fa-f]{2}$/.test(want)) return false;
  let sum = 0;
  for (let i = 1; i < star; i++) sum ^= sentence.charCodeAt(i);
  return sum === parseInt(want, 16);
}

/** "4916.45" with "N": degrees and minutes run together; minutes of 60 or more are unusable. */
function coordinate(value: string | undefined, hemisphere: string | undefined): number | null {
  if (!value || !hemisphere || value.trim() === '') return null;
  const v = Number(value);
  if (!Number.isFinite(v)) return null;
  const degrees = Math.floor(v / 100);
  const minutes = v - degrees * 100;
  if (minutes >= 60) return null;
  const out = degrees + minutes / 60;
  const h = hemisphere.trim().toUpperCase();
  if (h === 'S' || h === 'W') return -out;
  if (h === 'N' || h === 'E') return out;
  return null;
}

function fieldsOf(line: string): string[] {
  const star = line.lastIndexOf('*');
  return line.slice(1, star < 0 ? undefined : star).split(',');
}

/**
 * The last valid RMC fix in the text, else the last valid GGA fix, else null. RMC carries no
 * accuracy; a GGA sentence of the same moment (the same UTC time) lends it its HDOP's, so a
 * receiver that sends both is not judged as if its fixes were of unknown worth. The HDOP is
 * given as the page's positions carry accuracy, a 95 % radius.
 */
export function parseNmeaPosition(text: string): Fix | null {
  let rmc: { fix: Fix; time: string } | null = null;
  let gga: Fix | null = null;
  const hdopAcc = new Map<string, number>();
  for (const raw of text.split(/[\r\n]+/)) {
    const line = raw.trim();
    if (!line.startsWith('$') || !nmeaChecksumOk(line)) continue;
    const f = fieldsOf(line);
    const type = f[0].slice(-3).toUpperCase();
    if (type === 'RMC') {
      if (f[2] !== 'A') continue;
      const fix = toFix(coordinate(f[3], f[4]), coordinate(f[5], f[6]));
      if (fix) rmc = { fix, time: (f[1] ?? '').trim() };
    } else if (type === 'GGA') {
      const quality = Number(f[6]);
      if (!(f[6]?.trim() && Number.isFinite(quality) && quality > 0)) continue;
      const hdop = f[8]?.trim() ? Number(f[8]) : NaN;
      const acc = Number.isFinite(hdop) ? radius95Of({ kind: 'hdop', hdop }) : undefined;
      const fix = toFix(coordinate(f[2], f[3]), coordinate(f[4], f[5]), acc);
      if (fix) gga = fix;
      const time = (f[1] ?? '').trim();
      if (fix && acc !== undefined && acc > 0 && time) hdopAcc.set(time, acc);
    }
  }
  if (!rmc) return gga;
  const acc = rmc.time ? hdopAcc.get(rmc.time) : undefined;
  return acc === undefined ? rmc.fix : toFix(rmc.fix.lat, rmc.fix.lon, acc);
}
