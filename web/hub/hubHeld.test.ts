import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { makeEmulatorStyleToken, startFakeCloud, type FakeCloud } from '../../tests/fakes/cloud/index';
import { startFakeHub, type FakeHub } from '../../tests/fakes/hub/index';
import { hubValveCommand } from './hubApi';
import type { HubContext } from './hubContext';
import { cancelHeldCommand, clampHeldWait, listHeldCommands, parseHeldView, pollHeldCommand } from './hubHeld';
import { flush, hubTestPage, scriptedCloud, toFakeCloud, type HubTestPage } from './testing/hubTestKit';

let page: HubTestPage;
beforeEach(() => {
  page = hubTestPage();
});
afterEach(() => page.done());

const view = { id: 'h1', devId: 'v1', action: 'open', state: 'held', until: 9000, heldAt: 1000 };

describe('held-command views', () => {
  it.each([
    { name: 'a full view', v: { ...view, at: 2000, status: 200, body: '{}', notSent: true, supersededBy: 'h2' }, ok: true },
    { name: 'heldAt absent reads 0', v: { ...view, heldAt: undefined }, ok: true },
    { name: 'every state is known', v: { ...view, state: 'superseded' }, ok: true },
    { name: 'unknown state', v: { ...view, state: 'lost' }, ok: false },
    { name: 'unknown action', v: { ...view, action: 'toggle' }, ok: false },
    { name: 'no until', v: { ...view, until: undefined }, ok: false },
    { name: 'until not finite', v: { ...view, until: Infinity }, ok: false },
    { name: 'id not a string', v: { ...view, id: 7 }, ok: false },
    { name: 'not an object', v: 'held', ok: false },
  ])('$name', ({ v, ok }) => {
    const parsed = parseHeldView(v);
    expect(parsed !== null).toBe(ok);
    if (parsed && (v as { heldAt?: unknown }).heldAt === undefined) expect(parsed.heldAt).toBe(0);
  });

  it('keeps only the optional fields of the right form', () => {
    expect(parseHeldView({ ...view, notSent: 'yes', status: '200', at: 'x' })).toEqual(view);
  });

  it.each([
    [40, 25],
    [25, 25],
    [7.9, 7],
    [0, 0],
    [-3, 0],
    [Number.NaN, 0],
  ])('a wait of %s s asks for %s s', (asked, sent) => expect(clampHeldWait(asked)).toBe(sent));
});

describe('polling and cancelling (scripted cloud)', () => {
  it('a poll with a 40 s wait asks for 25 s and gives up 15 s after that', async () => {
    const cloud = scriptedCloud({});
    let settled: unknown = null;
    void pollHeldCommand('v_a', 'h1', 40, { ...cloud.ctx, fetchFn: (url) => (cloud.calls.push({ url } as never), new Promise(() => {})) }).then(
      (r) => (settled = r),
    );
    await flush();
    expect(new URL((cloud.calls[0] as { url: string }).url).searchParams.get('wait')).toBe('25');
    page.clock.advance(39_999);
    await flush();
    expect(settled).toBeNull();
    page.clock.advance(1);
    await flush();
    expect(settled).toEqual({ kind: 'error' });
  });

  it('no wait puts no wait in the query', async () => {
    const cloud = scriptedCloud({ 'GET /api/hub/held': { status: 200, body: view } });
    expect(await pollHeldCommand('v_a', 'h1', 0, cloud.ctx)).toEqual({ kind: 'view', view });
    expect(cloud.calls[0].url).toMatch(/\/api\/hub\/held\?vid=v_a&id=h1$/);
  });

  it.each([
    { name: 'valid view', reply: { status: 200, body: view }, want: { kind: 'view', view } },
    { name: 'unknown command', reply: { status: 404, body: { state: 'unknown' } }, want: { kind: 'unknown' } },
    { name: 'a 404 without the unknown state', reply: { status: 404, body: { error: 'no route' } }, want: { kind: 'error' } },
    { name: 'server error', reply: { status: 500, body: {} }, want: { kind: 'error' } },
    { name: 'invalid view', reply: { status: 200, body: { ...view, state: 'odd' } }, want: { kind: 'error' } },
  ])('poll: $name', async ({ reply, want }) => {
    const cloud = scriptedCloud({ 'GET /api/hub/held': reply });
    expect(await pollHeldCommand('v_a', 'h1', 5, cloud.ctx)).toEqual(want);
  });

  it('a poll signed out asks nothing', async () => {
    const cloud = scriptedCloud({}, null);
    expect(await pollHeldCommand('v_a', 'h1', 5, cloud.ctx)).toEqual({ kind: 'error' });
    expect(cloud.calls).toHaveLength(0);
  });

  it.each([
    { name: 'cancelled', reply: { status: 200, body: { cancelled: true, view: { ...view, state: 'cancelled' } } }, want: { kind: 'cancelled', view: { ...view, state: 'cancelled' } } },
    { name: '200 without cancelled', reply: { status: 200, body: { view } }, want: { kind: 'error' } },
    { name: 'already left the hold', reply: { status: 409, body: { view: { ...view, state: 'sending' } } }, want: { kind: 'already', view: { ...view, state: 'sending' } } },
    { name: 'already, without a view', reply: { status: 409, body: {} }, want: { kind: 'already', view: null } },
    { name: 'unknown', reply: { status: 404, body: {} }, want: { kind: 'unknown' } },
    { name: 'refused', reply: { status: 403, body: {} }, want: { kind: 'error' } },
  ])('cancel: $name', async ({ reply, want }) => {
    const cloud = scriptedCloud({ 'POST /api/hub/held/cancel': reply });
    expect(await cancelHeldCommand('v_a', 'h1', cloud.ctx)).toEqual(want);
  });

  it('the list keeps the valid views and answers null on failure', async () => {
    const ok = scriptedCloud({ 'GET /api/hub/held': { status: 200, body: { holds: [view, { id: 'bad' }] } } });
    expect(await listHeldCommands('v_a', ok.ctx)).toEqual([view]);
    const down = scriptedCloud({ 'GET /api/hub/held': { status: 500 } });
    expect(await listHeldCommands('v_a', down.ctx)).toBeNull();
  });
});

describe('held commands through the fake cloud', () => {
  const VID = 'v_held00001';
  const UID = 'owner-1';
  let cloud: FakeCloud;
  let hub: FakeHub;
  // The cloud's clock: real time (tokens are checked against it), moved on by the tests.
  let cloudNow = Date.now();
  let ctx: HubContext;

  beforeAll(async () => {
    cloud = await startFakeCloud({ now: () => cloudNow });
    hub = await startFakeHub({ vid: VID });
  });
  afterAll(async () => {
    await hub.close();
    await cloud.close();
  });
  beforeEach(() => {
    cloudNow = Date.now();
    cloud.state.reset();
    cloud.hub.reset();
    cloud.setDoc(`vehicles/${VID}`, { owner: UID, allowedUsers: [UID] });
    const token = makeEmulatorStyleToken(UID);
    ctx = { vid: VID, viaRelay: true, getIdToken: () => token, fetchFn: toFakeCloud(cloud.url) };
  });

  const close = { devId: 'valve-1', action: 'close' as const };

  it('held, then sending and delivered when the hub connects; a long poll wakes on the change', async () => {
    const ack = await hubValveCommand(close, ctx, { hold: true });
    expect(ack).toMatchObject({ devId: 'valve-1', action: 'close', heldAt: cloudNow, until: cloudNow + 10 * 60_000 });
    expect(await pollHeldCommand(VID, ack!.id, 0, ctx)).toMatchObject({ kind: 'view', view: { state: 'held' } });

    const waiting = pollHeldCommand(VID, ack!.id, 10, ctx);
    await new Promise((r) => setTimeout(r, 50));
    await cloud.hub.connect(VID, hub.link());
    const woke = await waiting;
    expect(woke.kind).toBe('view');
    const final = await pollHeldCommand(VID, ack!.id, 0, ctx);
    expect(final).toMatchObject({ kind: 'view', view: { state: 'delivered', status: 200 } });
    expect(hub.state.valveCommands).toEqual([{ door: 'relay', body: close }]);
    expect(await cancelHeldCommand(VID, ack!.id, ctx)).toMatchObject({ kind: 'already', view: { state: 'delivered' } });
  });

  it('a newer command supersedes the older one; an old one expires when its time passes; a held one can be cancelled', async () => {
    const first = await hubValveCommand(close, ctx, { hold: true });
    const second = await hubValveCommand({ ...close, action: 'open' }, ctx, { hold: true });
    expect(await pollHeldCommand(VID, first!.id, 0, ctx)).toMatchObject({ view: { state: 'superseded', supersededBy: second!.id } });

    const other = await hubValveCommand({ devId: 'valve-2', action: 'close' }, ctx, { hold: true });
    expect(await cancelHeldCommand(VID, other!.id, ctx)).toMatchObject({ kind: 'cancelled', view: { state: 'cancelled' } });

    cloudNow += 10 * 60_000;
    expect(await pollHeldCommand(VID, second!.id, 0, ctx)).toMatchObject({ view: { state: 'expired' } });
    expect((await listHeldCommands(VID, ctx))!.map((v) => v.state).sort()).toEqual(['cancelled', 'expired', 'superseded']);
    expect(await pollHeldCommand(VID, 'hold_nope', 0, ctx)).toEqual({ kind: 'unknown' });
  });

  it('a hub whose connection drops while sending leaves the command failed, not sent', async () => {
    const ack = await hubValveCommand(close, ctx, { hold: true });
    hub.fail({ door: 'relay', path: '/api/hub/linktap/valve', drop: true });
    await cloud.hub.connect(VID, hub.link());
    expect(await pollHeldCommand(VID, ack!.id, 0, ctx)).toMatchObject({ view: { state: 'failed', notSent: true } });
  });

  it('without a hold the relay answers 503 with the no-hub text', async () => {
    await expect(hubValveCommand(close, ctx)).rejects.toMatchObject({
      status: 503,
      door: 'relay',
      message: 'No hub is connected for this vehicle right now.',
    });
  });
});
