import { describe, expect, it } from 'vitest';
import { newGpsSourceId, newLinktapDeviceId, newShellyDeviceId, routerDeviceId } from './deviceIds';

describe('routerDeviceId', () => {
  it.each([
    { mac: 'AA:BB:CC:00:11:22', serial: undefined, want: 'mgt_net_aabbcc001122' },
    { mac: 'aa-bb-cc-00-11-22', serial: 'SN12345678', want: 'mgt_net_aabbcc001122' },
    { mac: 'AA:BB:CC:00:11', serial: 'GL-MT3000 SN 9A8B7C6D', want: 'mgt_net_glmt3000sn9a8b7c6d' },
    { mac: 'AA:BB:CC:00:11:22:33', serial: null, want: 'mgt_net_rand12345' }, // 14 digits
    { mac: '', serial: 'ab-cd-ef-1', want: 'mgt_net_rand12345' }, // 7 characters left
    { mac: null, serial: 'ab-cd-ef-12', want: 'mgt_net_abcdef12' },
    { mac: 'zz:zz:zz', serial: 'X'.repeat(60), want: `mgt_net_${'x'.repeat(40)}` },
  ])('mac=$mac serial=$serial → $want', ({ mac, serial, want }) => {
    expect(routerDeviceId(mac, 'rand12345', serial)).toBe(want);
  });

  it('draws its 9 random characters from the given source', () => {
    expect(routerDeviceId(undefined, (n) => 'q'.repeat(n))).toBe('mgt_net_qqqqqqqqq');
    expect(routerDeviceId(undefined)).toMatch(/^mgt_net_[a-z0-9]{9}$/);
  });
});

describe('device id forms', () => {
  it.each([
    { make: () => newShellyDeviceId(), re: /^mgt_sh_[a-z0-9]{1,9}$/ },
    { make: () => newLinktapDeviceId(), re: /^mgt_lt_[a-z0-9]{1,9}$/ },
    { make: () => newGpsSourceId(), re: /^mgt_gps_[a-z0-9]{9}$/ },
  ])('$re', ({ make, re }) => {
    for (let i = 0; i < 50; i++) expect(make()).toMatch(re);
  });

  it('takes at most 9 base-36 characters of the number', () => {
    expect(newShellyDeviceId(() => 0.123456789123)).toBe(`mgt_sh_${(0.123456789123).toString(36).slice(2, 11)}`);
    expect(newLinktapDeviceId(() => 0.5)).toBe('mgt_lt_i');
  });
});
