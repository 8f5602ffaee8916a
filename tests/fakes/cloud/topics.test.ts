// The fake cloud's topic rules: which topics carry a stored document.
import { describe, expect, it } from 'vitest';

import { isTopic, topicsForPath } from './topics';

describe('topicsForPath', () => {
  it.each([
    { path: 'vehicles', want: ['user'] },
    { path: 'vehicles/v_1', want: ['vessel:v_1', 'user'] },
    { path: 'vehicles/v_1/history/h1', want: ['vessel:v_1'] },
    { path: 'users/u1', want: ['user'] },
    { path: 'users/u1/private/x', want: [] },
    { path: 'messageThreads/t1', want: ['user'] },
    { path: 'messageThreads/t1/messages/m1', want: ['thread:t1'] },
    { path: 'messageThreads/t1/other/m1', want: [] },
    { path: 'marinas/m1', want: ['user'] },
    { path: 'docks/d1/events/e1', want: ['place:dock:d1'] },
    { path: 'vehicles/bad id!/x', want: [] },
    { path: 'elsewhere/x', want: [] },
  ])('$path → $want', ({ path, want }) => expect(topicsForPath(path)).toEqual(want));

  it.each([
    ['user', true],
    ['vessel:v_1', true],
    ['place:marina:m-1', true],
    ['vessel:', false],
    ['vessel:a/b', false],
    ['users', false],
    [42, false],
  ])('isTopic(%j) is %s', (text, want) => expect(isTopic(text)).toBe(want));
});
