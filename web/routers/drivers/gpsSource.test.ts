import { describe, expect, it } from 'vitest';

import { gpsSourceBase } from './gpsSource';

describe('gpsSourceBase', () => {
  it.each([
    { host: ' 192.168.8.1 ', port: undefined, def: 443, want: 'https://192.168.8.1' },
    { host: '192.168.8.1', port: 80, def: 443, want: 'http://192.168.8.1' },
    { host: '192.168.8.1', port: 8443, def: 443, want: 'http://192.168.8.1:8443' },
  ])('$host:$port → $want', ({ host, port, def, want }) => expect(gpsSourceBase(host, port, def)).toBe(want));

  it('refuses an empty address', () => expect(() => gpsSourceBase('  ', 80, 80)).toThrow('No router address configured.'));
});
