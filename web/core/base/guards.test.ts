import { describe, expect, it } from 'vitest';
import { messageOf } from './guards';

describe('messageOf', () => {
  it.each([
    ['an Error', new Error('Port 443 refused.'), 'Port 443 refused.'],
    ['a thrown text', 'Command not found', 'Command not found'],
    ['a message member', { message: 'permission-denied' }, 'permission-denied'],
    ['nothing', undefined, ''],
    ['null', null, ''],
    ['an Error without words', new Error(''), ''],
    ['a number', 5, '5'],
  ])('says %s as its own words', (_what, thrown, want) => {
    expect(messageOf(thrown)).toBe(want);
  });

  it.each([
    ['an Error', new Error('Port 443 refused.'), 'Port 443 refused.'],
    ['a thrown text', 'Command not found', 'Command not found'],
    ['a message member', { message: 'permission-denied' }, 'permission-denied'],
    ['an Error without words', new Error(''), 'Update check failed'],
    ['blanks', '   ', 'Update check failed'],
    ['an object without a message', {}, 'Update check failed'],
    ['a number', 5, 'Update check failed'],
    ['null', null, 'Update check failed'],
  ])('with a fallback, says %s or the fallback', (_what, thrown, want) => {
    expect(messageOf(thrown, 'Update check failed')).toBe(want);
  });
});
