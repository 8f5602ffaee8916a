import { describe, expect, it } from 'vitest';

import { chooseIdentityPersistence, identityEmulatorUrl, readIdentitySettings } from './cloudIdentitySettings';

describe('identity settings', () => {
  it.each([
    { mobileApp: true, hubServed: false, want: 'native' },
    { mobileApp: true, hubServed: true, want: 'native' },
    { mobileApp: false, hubServed: true, want: 'hub-session' },
    { mobileApp: false, hubServed: false, want: 'web' },
  ])('mobile $mobileApp, hub-served $hubServed → $want', ({ mobileApp, hubServed, want }) =>
    expect(chooseIdentityPersistence({ mobileApp, hubServed })).toBe(want));

  it.each([
    { value: 'http://127.0.0.1:9099', want: 'http://127.0.0.1:9099' },
    { value: 'http://localhost:9099/', want: 'http://localhost:9099' },
    { value: 'http://127.4.0.2:9199', want: 'http://127.4.0.2:9199' },
    { value: 'http://192.168.1.10:9099', want: null },
    { value: 'https://127.0.0.1:9099', want: null },
    { value: 'http://127.0.0.1.evil.example:9099', want: null },
    { value: 'not a url', want: null },
    { value: '', want: null },
  ])('emulator setting $value → $want', ({ value, want }) =>
    expect(identityEmulatorUrl({ VITE_FIREBASE_AUTH_EMULATOR: value })).toBe(want));

  it('reads the project registration from the build settings', () => {
    const s = readIdentitySettings({ VITE_FIREBASE_PROJECT_ID: 'demo-x', VITE_FIREBASE_API_KEY: ' k ' });
    expect(s.projectId).toBe('demo-x');
    expect(s.apiKey).toBe('k');
    expect(s.storageBucket).toBe('demo-x.firebasestorage.app');
  });
});
