import { describe, expect, it } from 'vitest';

import { nmeaChecksumOk, parseNmeaPosition } from './nmea';

/** A sentence with its correct checksum. */
function s(body: string): string {
  let sum = 0;
  for (const c of body) sum ^= c.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}`;
}

const RMC_A = s('GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W');
const RMC_A2 = s('GPRMC,123521,A,4807.100,N,01131.200,E,022.4,084.4,230394,003.1,W');
const RMC_V = s('GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W');
const GGA_1 = s('GPGGA,123519,4807.038,N,01131.000,E,1,08,1.2,545.4,M,46.9,M,,');

// HDOP 1.2 with a 5 m ranging error: a root mean square radius of 6 m, sigma 6/√2 per axis,
// a 95 % radius of sigma × √(−2 ln 0.05) = 10.385 m.
const HDOP_1_2_R95 = 10.385;

const at = (lat: number, lon: number, acc?: number) => ({
  lat: expect.closeTo(lat, 6) as unknown as number,
  lon: expect.closeTo(lon, 6) as unknown as number,
  ...(acc === undefined ? {} : { acc: expect.closeTo(acc, 2) as unknown as number }),
});

describe('parseNmeaPosition', () => {
  it.each([
    { name: 'RMC status V and GGA HDOP 1.2: the GGA fix with its 95 % radius', text: `${RMC_V}\r\n${GGA_1}\r\n`, want: at(48.1173, 11.516667, HDOP_1_2_R95) },
    { name: 'two valid RMC: the second', text: `${RMC_A}\n${RMC_A2}\n`, want: at(48 + 7.1 / 60, 11 + 31.2 / 60) },
    { name: 'RMC wins over a GGA of the same moment and takes its HDOP', text: `${GGA_1}\n${RMC_A}`, want: at(48.1173, 11.516667, HDOP_1_2_R95) },
    { name: 'RMC wins over a GGA of another moment and carries no accuracy', text: `${RMC_A2}\n${GGA_1}`, want: at(48 + 7.1 / 60, 11 + 31.2 / 60) },
    { name: 'a wrong checksum is ignored', text: RMC_A.replace(/\*..$/, '*00'), want: null },
    { name: 'a line without "*" passes', text: '$GPRMC,123519,A,4807.038,N,01131.000,E,,,,,', want: at(48.1173, 11.516667) },
    { name: 'talker GN counts like GP', text: s('GNRMC,1,A,4807.038,N,01131.000,E,,,,,'), want: at(48.1173, 11.516667) },
    { name: 'minutes of 60 or more are unusable', text: s('GPRMC,1,A,4960.0,N,01131.000,E,,,,,'), want: null },
    { name: 'S and W negate', text: s('GPRMC,1,A,3352.000,S,15112.000,W,,,,,'), want: at(-(33 + 52 / 60), -(151 + 12 / 60)) },
    { name: 'a missing hemisphere is unusable', text: s('GPRMC,1,A,4807.038,,01131.000,E,,,,,'), want: null },
    { name: 'the point 0, 0 is refused', text: s('GPRMC,1,A,0000.000,N,00000.000,E,,,,,'), want: null },
    { name: 'GGA fix quality 0 is no fix', text: s('GPGGA,1,4807.038,N,01131.000,E,0,08,1.2,545.4,M,46.9,M,,'), want: null },
    { name: 'GGA without HDOP has no accuracy', text: s('GPGGA,1,4807.038,N,01131.000,E,2,08,,545.4,M,46.9,M,,'), want: at(48.1173, 11.516667) },
    { name: 'lines not starting with "$" are skipped', text: `!AIVDM,1,1,,A,x,0*00\n  ${RMC_A}  `, want: at(48.1173, 11.516667) },
  ])('$name', ({ text, want }) => expect(parseNmeaPosition(text)).toEqual(want));

  it('checks the exclusive-or up to the last "*"', () => {
    expect(nmeaChecksumOk(GGA_1)).toBe(true);
    expect(nmeaChecksumOk(GGA_1.replace('545.4', '545.5'))).toBe(false);
    expect(nmeaChecksumOk('$GPGGA,1*G1')).toBe(false);
  });
});
