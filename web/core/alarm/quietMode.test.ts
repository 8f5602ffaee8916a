import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startFakeCloud, type FakeCloud } from '../../../tests/fakes/cloud';
import { cloudAs } from '../../../tests/fakes/cloud/configTestKit';
import { isCloudWriteError } from '../cloud/cloudClient';
import { configSyncSeams } from '../configSync/configSyncSeams';
import { installConfigSyncNeedsPart } from '../configSync/needs';
import { onWindowEvent } from '../base/windowEvents';
import { createQuietChooser, type QuietChooserState } from './quietChooser';
import {
  QUIET_MODE_CHANGED,
  applyQuietMode,
  getQuietMode,
  quietExitTarget,
  quietModeConfigSyncSeams,
  quietModeSilences,
  resetQuietMode,
  setQuietMode,
  type QuietMode,
} from './quietMode';

let changes: number;
let stop: () => void;
let uninstall: () => void;
beforeEach(() => {
  uninstall = installConfigSyncNeedsPart(quietModeConfigSyncSeams());
  resetQuietMode();
  changes = 0;
  stop = onWindowEvent(QUIET_MODE_CHANGED, () => changes++);
});
afterEach(() => {
  stop();
  uninstall();
});

describe('quietModeSilences', () => {
  it.each<{ mode: QuietMode; category?: string; want: boolean }>([
    { mode: 'all', category: 'flood', want: true },
    { mode: 'all', category: undefined, want: true },
    { mode: 'non_emergency', category: 'flood', want: false },
    { mode: 'non_emergency', category: 'security', want: false },
    { mode: 'non_emergency', category: 'security_zone', want: false },
    { mode: 'non_emergency', category: 'anchor', want: false },
    { mode: 'non_emergency', category: 'battery', want: true },
    { mode: 'non_emergency', category: 'water', want: true },
    { mode: 'non_emergency', category: undefined, want: true },
    { mode: 'standard', category: 'battery', want: false },
    { mode: 'standard', category: undefined, want: false },
  ])('$mode silences $category: $want', ({ mode, category, want }) => expect(quietModeSilences(category, mode)).toBe(want));
});

describe('the held mode', () => {
  it('follows the user document through configuration sync and announces only changes', () => {
    configSyncSeams.quietMode.receive('non_emergency');
    expect(getQuietMode()).toBe('non_emergency');
    configSyncSeams.quietMode.receive('non_emergency');
    expect(changes).toBe(1);
    applyQuietMode('loud'); // anything unknown reads as standard
    expect(getQuietMode()).toBe('standard');
    applyQuietMode(undefined);
    expect(changes).toBe(2);
  });

  it('returns to standard on sign-out', () => {
    applyQuietMode('all');
    resetQuietMode();
    expect(getQuietMode()).toBe('standard');
  });
});

describe('setQuietMode against the fake cloud', () => {
  let cloud: FakeCloud;
  beforeEach(async () => {
    cloud = await startFakeCloud();
    cloud.setDoc('users/mona', { quietMode: 'standard' });
  });
  afterEach(() => cloud.close());

  it('saves to the account document and then holds the mode', async () => {
    await setQuietMode('all', cloudAs(cloud, 'mona'));
    expect(cloud.getDoc('users/mona')).toMatchObject({ quietMode: 'all' });
    expect(getQuietMode()).toBe('all');
    expect(changes).toBe(1);
  });

  it('signed out it says "Sign in first." and asks nothing', async () => {
    const before = cloud.state.requests.length;
    await expect(setQuietMode('all', { getIdToken: () => null })).rejects.toThrow('Sign in first.');
    expect(cloud.state.requests.length).toBe(before);
    expect(getQuietMode()).toBe('standard');
  });

  it('a refused save leaves the held mode as it was', async () => {
    cloud.fail({ path: '/api/me', status: 500, json: { code: 'internal', error: 'The service failed.' } });
    const failure = await setQuietMode('all', cloudAs(cloud, 'mona')).catch((e: unknown) => e);
    expect(isCloudWriteError(failure)).toBe(true);
    expect(getQuietMode()).toBe('standard');
    expect(changes).toBe(0);
  });
});

describe('the Quiet Mode screen choice', () => {
  function chooser(save: (m: QuietMode) => Promise<void>) {
    const seen: QuietChooserState[] = [];
    const c = createQuietChooser((s) => seen.push(s), { save });
    return { c, seen };
  }

  it('shows the chosen mode at once while saving, then the held one', async () => {
    const { c, seen } = chooser(async (m) => applyQuietMode(m));
    await c.choose('non_emergency');
    expect(seen).toEqual([
      { shown: 'non_emergency', saving: true, error: null },
      { shown: 'non_emergency', saving: false, error: null },
    ]);
  });

  it.each([
    { failure: new Error('The cloud could not be reached.'), want: 'The cloud could not be reached.' },
    { failure: new Error(''), want: 'Could not save.' },
    { failure: { odd: true }, want: 'Could not save.' },
  ])('a failed save returns to the held mode with "$want"', async ({ failure, want }) => {
    const { c } = chooser(() => Promise.reject(failure));
    await c.choose('all');
    expect(c.state()).toEqual({ shown: 'standard', saving: false, error: want });
  });

  it('ignores choices while saving and changes from elsewhere until the save ends', async () => {
    let finish!: () => void;
    const saves: QuietMode[] = [];
    const { c } = chooser((m) => {
      saves.push(m);
      return new Promise<void>((r) => (finish = r));
    });
    const saving = c.choose('all');
    void c.choose('non_emergency');
    applyQuietMode('non_emergency');
    c.follow();
    expect(c.state().shown).toBe('all');
    applyQuietMode('all');
    finish();
    await saving;
    expect(saves).toEqual(['all']);
    applyQuietMode('standard');
    c.follow();
    expect(c.state().shown).toBe('standard');
    await c.choose('standard'); // the current one: nothing to save
    expect(saves).toEqual(['all']);
  });
});

describe('quietExitTarget', () => {
  const social = (v: string) => ['friends', 'chats', 'marinas'].includes(v);
  it.each([
    { from: 'water', socialOnly: false, want: 'water' },
    { from: 'quiet', socialOnly: false, want: 'systems' },
    { from: null, socialOnly: false, want: 'systems' },
    { from: 'chats', socialOnly: true, want: 'chats' },
    { from: 'water', socialOnly: true, want: 'friends' },
    { from: '', socialOnly: true, want: 'friends' },
  ])('from $from (social only $socialOnly) → $want', ({ from, socialOnly, want }) =>
    expect(quietExitTarget(from, socialOnly, social)).toBe(want));
});
