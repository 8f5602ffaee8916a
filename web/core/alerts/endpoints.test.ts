import { describe, expect, it } from 'vitest';

import { normalizeAddress, normalizeWebhookUrl } from './addresses';
import { ALL_CATEGORY_KEYS, CRITICAL_CATEGORY_KEYS, categoryLabel } from './categories';
import {
  ENDPOINT_TEXTS,
  addNotifyEndpoint,
  markEndpointVerified,
  parseNotifyEndpoints,
  setEndpointCallDelay,
  toggleEndpointCategory,
  type NotifyEndpoint,
} from './endpoints';

describe('address rules', () => {
  it.each([
    { channel: 'email', text: '  Ann.Lee@Example.COM ', want: 'ann.lee@example.com' },
    { channel: 'email', text: 'ann@example', want: null },
    { channel: 'email', text: 'ann @example.com', want: null },
    { channel: 'email', text: 'a@b@example.com', want: null },
    { channel: 'sms', text: '+1 (555) 123-4567', want: '+15551234567' },
    { channel: 'whatsapp', text: '555 123 4567', want: '5551234567' },
    { channel: 'voice', text: '+123456', want: null },
    { channel: 'sms', text: '+1234567890123456', want: null },
    { channel: 'sms', text: '+123456789012345', want: '+123456789012345' },
    { channel: 'push', text: '  uid_1 ', want: 'uid_1' },
    { channel: 'push', text: '   ', want: null },
  ] as const)('$channel "$text"', ({ channel, text, want }) => expect(normalizeAddress(channel, text)).toBe(want));

  it.each([
    ['http://hooks.example.com/a', null],
    ['https://user@hooks.example.com/a', null],
    ['https://user:pw@hooks.example.com/a', null],
    ['https://boat.local/hook', null],
    ['https://localhost/hook', null],
    ['https://x.home.arpa/hook', null],
    ['https://10.0.0.5/hook', null],
    ['https://100.64.1.1/hook', null],
    ['https://192.0.2.1/hook', null],
    ['https://198.19.0.1/hook', null],
    ['https://224.0.0.1/hook', null],
    ['https://[::1]/hook', null],
    ['https://intranet/hook', null],
    ['https://0x7f.1/hook', null],
    ['https://2130706433/hook', null],
    ['https://8.8.8.8/hook', 'https://8.8.8.8/hook'],
    ['https://hooks.example.com/a?b=1#secret', 'https://hooks.example.com/a?b=1'],
    ['  https://Hooks.Example.com/x  ', 'https://hooks.example.com/x'],
    ['https://' + 'a'.repeat(2040) + '.com/', null],
  ])('web hook %s', (text, want) => expect(normalizeWebhookUrl(text)).toBe(want));
});

describe('adding a destination', () => {
  const email = (list: NotifyEndpoint[], address: string) => addNotifyEndpoint(list, { channel: 'email', address });

  it('stores an e-mail trimmed and lower-cased with its id, and refuses it the second time', () => {
    const first = email([], 'Ann@Example.com ');
    expect(first.error).toBeNull();
    expect(first.endpoints).toEqual([
      { id: 'email:ann@example.com', channel: 'email', address: 'ann@example.com', label: '', categories: [...CRITICAL_CATEGORY_KEYS], verified: false },
    ]);
    const again = email(first.endpoints, 'ANN@example.com');
    expect(again).toEqual({ endpoints: first.endpoints, error: ENDPOINT_TEXTS.duplicate });
  });

  it('checks in order: address, repeat, second web hook, second voice', () => {
    const hook = addNotifyEndpoint([], { channel: 'webhook', address: 'https://hooks.example.com/1' }).endpoints;
    const voice = addNotifyEndpoint(hook, { channel: 'voice', address: '+15551234567', callDelayMin: 7 }).endpoints;
    expect(voice[0]).toMatchObject({ template: 'generic', categories: [...CRITICAL_CATEGORY_KEYS] });
    expect(voice[1]).toMatchObject({ callDelayMin: 2 });
    expect(addNotifyEndpoint(voice, { channel: 'webhook', address: 'http://x' }).error).toBe(ENDPOINT_TEXTS.invalid);
    expect(addNotifyEndpoint(voice, { channel: 'webhook', address: 'https://hooks.example.com/1' }).error).toBe(ENDPOINT_TEXTS.duplicate);
    expect(addNotifyEndpoint(voice, { channel: 'webhook', address: 'https://hooks.example.com/2' }).error).toBe(ENDPOINT_TEXTS.secondWebhook);
    expect(addNotifyEndpoint(voice, { channel: 'voice', address: '+15559999999' }).error).toBe(ENDPOINT_TEXTS.secondVoice);
  });

  it('gives push every category and marks it verified; given categories are cleaned', () => {
    const push = addNotifyEndpoint([], { channel: 'push', address: 'u1' }).endpoints[0];
    expect(push).toMatchObject({ categories: [...ALL_CATEGORY_KEYS], verified: true });
    const sms = addNotifyEndpoint([], { channel: 'sms', address: '5551234567', categories: ['flood', 'nope', 'flood'], verified: true });
    expect(sms.endpoints[0]).toMatchObject({ categories: ['flood'], verified: true });
  });
});

describe('reading the stored list', () => {
  it('drops what is not a destination, keeps the first of a repeated id and normalises fields', () => {
    const text = JSON.stringify([
      { channel: 'voice', address: '+15551234567', callDelayMin: 3, verified: 'yes', categories: ['flood', 'x'] },
      { channel: 'fax', address: '123' },
      'text',
      { channel: 'email', address: 'not an address' },
      { channel: 'voice', address: '+1 555 123 4567', label: 'second' },
      { channel: 'webhook', address: 'https://hooks.example.com/h', template: 'teams' },
      { channel: 'push', address: 'u9', verified: false, memberUid: 'u9' },
    ]);
    expect(parseNotifyEndpoints(text)).toEqual([
      { id: 'voice:+15551234567', channel: 'voice', address: '+15551234567', label: '', categories: ['flood'], verified: false, callDelayMin: 2 },
      { id: 'webhook:https://hooks.example.com/h', channel: 'webhook', address: 'https://hooks.example.com/h', label: '', categories: [], verified: false, template: 'generic' },
      { id: 'push:u9', channel: 'push', address: 'u9', label: '', categories: [], verified: true, memberUid: 'u9' },
    ]);
    expect(parseNotifyEndpoints('{')).toEqual([]);
    expect(parseNotifyEndpoints('{"a":1}')).toEqual([]);
  });

  it('category, verification and delay operations leave the list unchanged when nothing changes', () => {
    const list = addNotifyEndpoint([], { channel: 'voice', address: '+15551234567' }).endpoints;
    const id = list[0].id;
    expect(toggleEndpointCategory(list, id, 'flood', true)).toEqual(list);
    expect(toggleEndpointCategory(list, id, 'climate', true)[0].categories).toContain('climate');
    expect(toggleEndpointCategory(list, id, 'flood', false)[0].categories).not.toContain('flood');
    expect(setEndpointCallDelay(list, id, 2)).toEqual(list);
    expect(setEndpointCallDelay(list, id, 15)[0].callDelayMin).toBe(15);
    expect(setEndpointCallDelay(list, id, 4)[0].callDelayMin).toBe(2);
    expect(markEndpointVerified(list, id, 'm1')[0]).toMatchObject({ verified: true, memberUid: 'm1' });
    expect(categoryLabel('tsunami')).toBe('tsunami');
  });
});
