import { describe, expect, it } from 'vitest';

import { DEFAULT_WORKER_URL } from '../base/constants';
import type { CloudFetch } from '../cloud/cloudClient';
import {
  createIntegrationToken,
  readIntegrationToken,
  revokeIntegrationToken,
  tokenPrefix,
  tokenStateOf,
} from './integrationToken';
import { offlineChoices, outageChoices, snoozeValue, snoozedUntil } from './timing';

describe('offline and outage values', () => {
  it('a device value of "60" from another device reads as 360, "6 hours (default)"', () => {
    const { value, choices } = offlineChoices('device', '60');
    expect(value).toBe(360);
    expect(choices.find((c) => c.mins === value)?.label).toBe('6 hours (default)');
    expect(choices.map((c) => c.mins)).toEqual([360, 720, 1440]);
  });

  it('the hub offers every choice, and a value that is none of them as "{n} minutes"', () => {
    expect(offlineChoices('hub', '').choices).toHaveLength(7);
    expect(offlineChoices('hub', '45').choices.at(-1)).toEqual({ mins: 45, label: '45 minutes' });
    expect(offlineChoices('hub', '99999').value).toBe(10080);
  });

  it.each([
    ['0', 10, '10 minutes (default)'],
    ['5000', 1440, '1440 minutes'],
    ['abc', 10, '10 minutes (default)'],
    ['4.6', 5, '5 minutes'],
    ['0.2', 1, '1 minute'],
  ])('outage %s reads as %i', (stored, value, label) => {
    const got = outageChoices(stored);
    expect(got.value).toBe(value);
    expect(got.choices.find((c) => c.mins === value)?.label).toBe(label);
  });

  it('a snooze is a time in the future', () => {
    const ten = Date.UTC(2026, 5, 1, 10, 0);
    const stored = snoozeValue(ten, 8);
    expect(Number(stored) - ten).toBe(8 * 3_600_000);
    expect(snoozedUntil(stored, ten + 60_000)).toBe(Number(stored));
    expect(snoozedUntil(stored, Date.UTC(2026, 5, 1, 18, 1))).toBeNull();
    expect(snoozedUntil('', ten)).toBeNull();
  });
});

describe('the integration token calls', () => {
  const calls: { url: string; method: string; body?: unknown }[] = [];
  const answering =
    (status: number, body: unknown): CloudFetch =>
    async (url, init) => {
      calls.push({ url, method: String(init.method), body: init.body ? JSON.parse(String(init.body)) : undefined });
      return { status, text: async () => JSON.stringify(body) } as Awaited<ReturnType<CloudFetch>>;
    };
  const o = (fetchFn: CloudFetch, token: string | null = 't') => ({ fetchFn, getIdToken: () => token });

  it.each([
    [401, 'Your session expired — sign in again.'],
    [403, 'Only the owner and co-owners can manage this vessel’s integration.'],
    [502, 'Could not reach the cloud (502).'],
  ])('HTTP %i says "%s"', async (status, error) => {
    expect(await readIntegrationToken('v1', o(answering(status, {})))).toEqual({ ok: false, error });
  });

  it('signed out and unreachable', async () => {
    expect(await readIntegrationToken('v1', o(answering(200, {}), null))).toEqual({ ok: false, error: 'Sign in to manage this vessel’s integration.' });
    const down: CloudFetch = async () => {
      throw new Error('down');
    };
    const r = await createIntegrationToken('v1', 'safe', o(down));
    // One sentence, not the client's sentence inside another.
    expect(r).toEqual({ ok: false, error: 'Could not reach the server. Check your connection and try again.' });
  });

  it('sends each call its way and counts only well-formed fields', async () => {
    calls.length = 0;
    const made = await createIntegrationToken('v 1', 'control', o(answering(200, { token: 'qbi_abcdefghijk', scope: 'control', createdAt: 5 })));
    expect(made).toEqual({ ok: true, state: { token: 'qbi_abcdefghijk', scope: 'control', createdAt: 5 } });
    await readIntegrationToken('v 1', o(answering(200, {})));
    expect(await revokeIntegrationToken('v 1', o(answering(200, { token: 'x' })))).toEqual({ ok: true, state: { token: null, scope: null, createdAt: null } });
    expect(calls).toEqual([
      { url: `${DEFAULT_WORKER_URL}/api/integration/token`, method: 'POST', body: { vid: 'v 1', scope: 'control' } },
      { url: `${DEFAULT_WORKER_URL}/api/integration/token?vid=v%201`, method: 'GET', body: undefined },
      { url: `${DEFAULT_WORKER_URL}/api/integration/token?vid=v%201`, method: 'DELETE', body: undefined },
    ]);
    expect(tokenStateOf({ token: '', scope: 'admin', createdAt: '5' })).toEqual({ token: null, scope: null, createdAt: null });
    expect(tokenPrefix('qbi_abcdefghijk')).toBe('qbi_abcde…');
  });
});
