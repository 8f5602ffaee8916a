import { describe, expect, it } from 'vitest';

import type { CloudFetch } from '../cloud/cloudClient';
import { acknowledgeEpisode, normalizeEpisode, openEpisodesOf } from './episodes';
import { makeDocSnapshot } from '../cloud/cloudSnapshots';
import { DEFAULT_WORKER_URL } from '../base/constants';

const EP = 'a1b2c3d4e5f60718';

describe('reading episodes', () => {
  it('reads missing fields as empty and any other state as active', () => {
    const e = normalizeEpisode('e_1', {
      episodeId: EP,
      state: 'escalated',
      comments: [{ by: 'u1', name: 'Ann', text: 'On my way', at: 5 }, { by: 'u2', text: 7 }, 'x'],
      dismissible: 'true',
      dismissedBy: ['u3', '', 4],
      startedAt: 'soon',
    });
    expect(e).toMatchObject({ state: 'active', headline: '', startedAt: 0, dismissible: false, dismissedBy: ['u3'] });
    expect(e!.comments).toEqual([{ by: 'u1', name: 'Ann', text: 'On my way', at: 5 }]);
  });

  it('ignores an episode whose episodeId is not one', () => {
    expect(normalizeEpisode('e_1', { episodeId: 'ABCDEF0123456789' })).toBeNull();
    expect(normalizeEpisode('e_1', { episodeId: 'abc' })).toBeNull();
  });

  it('lists the open episodes newest first, resolved and broken ones left out', () => {
    const docs = [
      makeDocSnapshot('vehicles/v1/alarmEpisodes/e_a', { episodeId: EP, state: 'active', startedAt: 1 }),
      makeDocSnapshot('vehicles/v1/alarmEpisodes/e_b', { episodeId: EP, state: 'resolved', startedAt: 3 }),
      makeDocSnapshot('vehicles/v1/alarmEpisodes/e_c', { episodeId: EP, state: 'acknowledged', startedAt: 2 }),
      makeDocSnapshot('vehicles/v1/alarmEpisodes/e_d', { episodeId: 'nope', state: 'active', startedAt: 9 }),
    ];
    expect(openEpisodesOf({ docs }).map((e) => e.id)).toEqual(['e_c', 'e_a']);
  });
});

describe('episode actions', () => {
  const ref = { vid: 'v1', episode: 'e_' + 'a'.repeat(32), episodeId: EP };
  const answering =
    (status: number, body: unknown, sent: { url?: string; body?: unknown } = {}): CloudFetch =>
    async (url, init) => {
      sent.url = url;
      sent.body = JSON.parse(String(init.body));
      return { status, text: async () => (typeof body === 'string' ? body : JSON.stringify(body)) } as Awaited<ReturnType<CloudFetch>>;
    };
  const opts = (fetchFn: CloudFetch, token: string | null = 'tok') => ({ fetchFn, getIdToken: () => token});

  it.each([
    { name: 'success', status: 200, body: { ok: true }, want: { ok: true, already: false } },
    { name: 'already acknowledged', status: 200, body: { ok: true, already: true }, want: { ok: true, already: true } },
    { name: 'keeps repeating', status: 200, body: { keepsRepeating: true }, want: { ok: true, already: false, keepsRepeating: true } },
    {
      name: 'the episode ended',
      status: 409,
      body: { code: 'episode_ended', error: 'That alarm has already ended.' },
      want: { ok: false, status: 409, ended: true, error: 'That alarm has already ended.' },
    },
    { name: 'a server failure without a sentence', status: 500, body: '<html>', want: { ok: false, status: 500, ended: false, error: 'Failed (500)' } },
  ])('$name', async ({ status, body, want }) => {
    const sent: { url?: string; body?: unknown } = {};
    expect(await acknowledgeEpisode('ack', ref, 'push', undefined, opts(answering(status, body, sent)))).toEqual(want);
    expect(sent).toEqual({ url: `${DEFAULT_WORKER_URL}/api/alarms/ack`, body: { ...ref, via: 'push' } });
  });

  it('a network failure and a signed-out member answer sentences, never throw', async () => {
    const broken: CloudFetch = async () => {
      throw new TypeError('Failed to fetch');
    };
    const net = await acknowledgeEpisode('comment', ref, 'app', 'On my way', opts(broken));
    expect(net.ok).toBe(false);
    expect((net as { error: string }).error).not.toBe('');
    expect(await acknowledgeEpisode('ack', ref, 'app', undefined, opts(broken, null))).toEqual({ ok: false, error: 'Sign in first.' });
  });
});
