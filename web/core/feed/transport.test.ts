import { describe, expect, it } from 'vitest';
import { createManualClock } from '../base/clock';
import { feedSocketUrl, sseTransport, webSocketTransport, type FetchFn, type WebSocketCtor, type WebSocketLike } from './transport';

const tick = () => new Promise<void>((r) => setTimeout(r, 5));

describe('WebSocket transport', () => {
  it.each([
    ['https://api.example.com', 'wss://api.example.com/api/feed?v=1'],
    ['http://127.0.0.1:8080//', 'ws://127.0.0.1:8080/api/feed?v=1'],
  ])('%s → %s', (base, want) => expect(feedSocketUrl(base)).toBe(want));

  it('delivers text frames only and sends only while open', () => {
    let socket!: WebSocketLike & { sent: string[]; readyState: number };
    class FakeWs {
      readyState = 0;
      sent: string[] = [];
      onopen: WebSocketLike['onopen'] = null;
      onmessage: WebSocketLike['onmessage'] = null;
      onclose: WebSocketLike['onclose'] = null;
      onerror: WebSocketLike['onerror'] = null;
      constructor(
        readonly url: string,
        readonly protocols: string[],
      ) {
        socket = this;
      }
      send(d: string) {
        this.sent.push(d);
      }
      close() {}
    }
    const got: string[] = [];
    const closes: number[] = [];
    const t = webSocketTransport(FakeWs as unknown as WebSocketCtor)('http://h', ['qb.feed.v1'], {
      onOpen: () => {},
      onMessage: (m) => got.push(m),
      onClose: (c) => closes.push(c),
    });
    t.send('early');
    socket.readyState = 1;
    t.send('later');
    socket.onmessage!({ data: new ArrayBuffer(2) });
    socket.onmessage!({ data: '{"t":"pong"}' });
    socket.onclose!({ code: 4401, reason: '' });
    socket.onclose!({ code: 1000, reason: '' });
    expect(socket.sent).toEqual(['later']);
    expect(got).toEqual(['{"t":"pong"}']);
    expect(closes).toEqual([4401]);
  });
});

/** A fetch whose event stream the test writes to. */
function streamFetch(opts: { status?: number; ctlStatus?: number; watch?: () => Promise<Response> } = {}) {
  const calls: { url: string; init: RequestInit; body: unknown }[] = [];
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const fetchFn: FetchFn = async (url, init = {}) => {
    calls.push({ url, init, body: init.body ? JSON.parse(String(init.body)) : undefined });
    if (url.includes('/api/feed/sse')) {
      if (opts.status && opts.status !== 200) return new Response('no', { status: opts.status });
      const body = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
      init.signal?.addEventListener('abort', () => controller.error(new Error('aborted')));
      return new Response(body, { status: 200 });
    }
    if (url.includes('/api/hub/watch') && opts.watch) return opts.watch();
    if (url.includes('/api/hub/watch')) return new Response('{"ok":true,"leaseUntil":7}', { status: 200 });
    return new Response('{}', { status: opts.ctlStatus ?? 200 });
  };
  const write = (text: string) => controller.enqueue(new TextEncoder().encode(text));
  return { fetchFn, calls, write, end: () => controller.close(), fail: () => controller.error(new Error('reset')) };
}

function openSse(net: ReturnType<typeof streamFetch>) {
  const clock = createManualClock();
  const got: string[] = [];
  const closes: [number, string][] = [];
  let opened = false;
  const t = sseTransport(net.fetchFn, clock)('http://h/', ['qb.feed.v1', 'qb.token.tok'], {
    onOpen: () => (opened = true),
    onMessage: (m) => got.push(m),
    onClose: (c, r) => closes.push([c, r]),
  });
  clock.advance(0);
  return { t, got, closes, clock, isOpen: () => opened };
}

describe('event-stream transport', () => {
  it('reads events split across chunks, joins data lines and sends the token as a bearer header', async () => {
    const net = streamFetch();
    const s = openSse(net);
    expect(s.isOpen()).toBe(true);
    await tick();
    net.write('data: {"t":"ready","uid":"u1","session":"s1"}\r\n\r\nda');
    net.write('ta: {"a":\n: comment\ndata: 1}\n\n');
    await tick();
    expect(s.got).toEqual(['{"t":"ready","uid":"u1","session":"s1"}', '{"a":\n1}']);
    expect(net.calls[0].url).toBe('http://h/api/feed/sse?v=1');
    expect(net.calls[0].init.headers).toMatchObject({ Authorization: 'Bearer tok', Accept: 'text/event-stream' });
  });

  it('queues control frames until the session is known, then posts them in order', async () => {
    const net = streamFetch();
    const s = openSse(net);
    await tick();
    s.t.send('{"t":"sub","topic":"user"}');
    s.t.send('{"t":"auth","token":"tok2","client":"c","app":"1"}');
    s.t.send('{"t":"unsub","topic":"user"}');
    await tick();
    expect(net.calls.filter((c) => c.url.endsWith('/api/feed/ctl'))).toHaveLength(0);
    net.write('data: {"t":"ready","session":"s1"}\n\n');
    await tick();
    const ctl = net.calls.filter((c) => c.url.endsWith('/api/feed/ctl'));
    expect(ctl.map((c) => c.body)).toEqual([
      { session: 's1', frame: { t: 'sub', topic: 'user' } },
      { session: 's1', frame: { t: 'unsub', topic: 'user' } },
    ]);
    // The auth frame only replaced the token used from then on.
    expect(ctl[0].init.headers).toMatchObject({ Authorization: 'Bearer tok2' });
  });

  it('answers pings locally and turns leases into watch requests', async () => {
    const net = streamFetch();
    const s = openSse(net);
    await tick();
    s.t.send('{"t":"ping"}');
    s.t.send('{"t":"lease","vid":"v1","leaseSec":120}');
    await tick();
    expect(s.got).toEqual(['{"t":"pong"}', '{"t":"lease_ack","vid":"v1","ok":true,"leaseUntil":7}']);
    expect(net.calls.find((c) => c.url.endsWith('/api/hub/watch'))!.body).toEqual({ vid: 'v1', leaseSec: 120 });
  });

  it('a watch request that fails on the network answers ok false with "network"', async () => {
    const net = streamFetch({ watch: () => Promise.reject(new TypeError('down')) });
    const s = openSse(net);
    await tick();
    s.t.send('{"t":"lease","vid":"v1","leaseSec":120}');
    await tick();
    expect(JSON.parse(s.got[0])).toEqual({ t: 'lease_ack', vid: 'v1', ok: false, error: 'network' });
  });

  it.each([
    { name: 'HTTP 401', net: () => streamFetch({ status: 401 }), act: async () => {}, want: [4401, 'sse 401'] },
    { name: 'HTTP 503', net: () => streamFetch({ status: 503 }), act: async () => {}, want: [1006, 'sse 503'] },
    { name: 'the stream ends', net: () => streamFetch(), act: async (n: ReturnType<typeof streamFetch>) => n.end(), want: [1006, 'sse ended'] },
    { name: 'the stream breaks', net: () => streamFetch(), act: async (n: ReturnType<typeof streamFetch>) => n.fail(), want: [1006, 'sse error'] },
  ])('$name closes with $want', async ({ net: make, act, want }) => {
    const net = make();
    const s = openSse(net);
    await tick();
    await act(net);
    await tick();
    expect(s.closes).toEqual([want]);
  });

  it('a refused control post closes with "ctl failed", once', async () => {
    const net = streamFetch({ ctlStatus: 500 });
    const s = openSse(net);
    await tick();
    net.write('data: {"t":"ready","session":"s1"}\n\n');
    s.t.send('{"t":"sub","topic":"user"}');
    s.t.send('{"t":"sub","topic":"vessel:v1"}');
    await tick();
    expect(s.closes).toEqual([[1006, 'ctl failed']]);
  });

  it.each([
    { name: 'nothing after the ready', heard: [] as number[], closedAt: 60_000 },
    { name: 'an event at 50 s', heard: [50_000], closedAt: 110_000 },
    { name: 'a keep-alive comment at 40 s and at 90 s', heard: [40_000, 90_000], closedAt: 150_000 },
  ])('a stream that then delivers $name is dropped as silent $closedAt ms after the ready', async ({ heard, closedAt }) => {
    const net = streamFetch();
    const s = openSse(net);
    await tick();
    net.write('data: {"t":"ready","session":"s1"}\n\n');
    await tick();
    let at = 0;
    for (const when of heard) {
      s.clock.advance(when - at);
      at = when;
      net.write(when % 20_000 === 0 ? ': keep-alive\n\n' : 'data: {"t":"pong"}\n\n');
      await tick();
    }
    // Local pongs prove nothing about the stream.
    s.t.send('{"t":"ping"}');
    await tick();
    s.clock.advance(closedAt - at - 1);
    expect(s.closes).toEqual([]);
    s.clock.advance(1);
    expect(s.closes).toEqual([[1006, 'sse silent']]);
    expect((net.calls[0].init.signal as AbortSignal).aborted).toBe(true);
  });

  it('a stream closed from the page is not watched any more', async () => {
    const net = streamFetch();
    const s = openSse(net);
    await tick();
    s.t.close(1000, 'client stopped');
    s.clock.advance(120_000);
    expect(s.closes).toEqual([]);
  });

  it('closing from the page aborts the stream and reports nothing', async () => {
    const net = streamFetch();
    const s = openSse(net);
    await tick();
    s.t.close(1000, 'client stopped');
    await tick();
    expect(s.closes).toEqual([]);
    expect((net.calls[0].init.signal as AbortSignal).aborted).toBe(true);
  });
});
