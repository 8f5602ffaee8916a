// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';

import { clearAllHubKeys, hubKeyStorage } from './hubKeys';

afterEach(() => {
  delete window.__QB_HUB_SERVED__;
  localStorage.clear();
  sessionStorage.clear();
});

describe('hub keys', () => {
  it('live in local storage, and in session storage in the copy a hub serves', () => {
    expect(hubKeyStorage()).toBe(localStorage);
    window.__QB_HUB_SERVED__ = true;
    expect(hubKeyStorage()).toBe(sessionStorage);
  });

  it('clearAllHubKeys removes every hub key of the storage in use and only those', () => {
    localStorage.setItem('lt_hub_key_v_aaaaaaaaa', 'k1');
    localStorage.setItem('lt_hub_key_v_bbbbbbbbb', 'k2');
    localStorage.setItem('lt_hublite_key_v_a_mgt_net_1', 'm');
    localStorage.setItem('lt_hub_host', '10.0.0.5');
    sessionStorage.setItem('lt_hub_key_v_ccccccccc', 'k3');
    expect(clearAllHubKeys().sort()).toEqual(['lt_hub_key_v_aaaaaaaaa', 'lt_hub_key_v_bbbbbbbbb']);
    expect(Object.keys(localStorage).sort()).toEqual(['lt_hub_host', 'lt_hublite_key_v_a_mgt_net_1']);
    expect(sessionStorage.getItem('lt_hub_key_v_ccccccccc')).toBe('k3');

    window.__QB_HUB_SERVED__ = true;
    expect(clearAllHubKeys()).toEqual(['lt_hub_key_v_ccccccccc']);
    expect(sessionStorage.length).toBe(0);
  });
});
