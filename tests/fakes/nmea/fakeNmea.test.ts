// The fake NMEA source over real sockets on loopback: each pace, each transport, and going
// down and coming back on the same port.
import { createSocket } from 'node:dgram';
import { mkdtempSync, rmSync } from 'node:fs';
import { connect, createConnection } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { WAIT_LIMIT_MS } from '../../limits';

import { INVALID_UTF8, RECORDED_LOG, startFakeNmea, type FakeNmea } from './index';

let fake: FakeNmea | null = null;
afterEach(async () => {
  await fake?.close();
  fake = null;
});

// Everything a connection receives within `ms`, and whether the fake closed it.
// What one connection sends in `ms`, or as soon as `enough` bytes came (a wait on what the
// test needs, so a loaded machine only makes it slower).
function collect(opts: { port?: number; path?: string }, ms: number, enough = Infinity): Promise<{ data: Buffer; closed: boolean }> {
  return new Promise((resolve, reject) => {
    const sock = opts.path ? createConnection(opts.path) : connect(opts.port!, '127.0.0.1');
    const chunks: Buffer[] = [];
    let closed = false;
    const done = () => {
      clearTimeout(timer);
      sock.destroy();
      resolve({ data: Buffer.concat(chunks), closed });
    };
    const timer = setTimeout(done, ms);
    let size = 0;
    sock.on('data', (c) => {
      chunks.push(c);
      size += c.length;
      if (size >= enough) done();
    });
    sock.on('end', () => {
      closed = true;
      done();
    });
    sock.on('error', reject);
  });
}

describe('fake NMEA source', () => {
  it('replays the recorded log: valid sentences with their checksums', () => {
    const lines = RECORDED_LOG.toString('latin1').split('\r\n').filter(Boolean);
    expect(lines.length).toBeGreaterThan(30);
    for (const line of lines) {
      const m = /^\$([^*]+)\*([0-9A-F]{2})$/.exec(line);
      expect(m, line).not.toBeNull();
      let x = 0;
      for (const ch of m![1]) x ^= ch.charCodeAt(0);
      expect(x.toString(16).toUpperCase().padStart(2, '0')).toBe(m![2]);
    }
  });

  it.each([
    { pace: 'burst' as const, closed: false },
    { pace: 'once' as const, closed: true },
  ])('TCP $pace sends the whole log at once (closed: $closed)', async ({ pace, closed }) => {
    fake = await startFakeNmea({ transport: 'tcp', pace });
    const got = await collect({ port: fake.port }, 600);
    expect(got.data.equals(RECORDED_LOG)).toBe(true);
    expect(got.closed).toBe(closed);
  });

  it('TCP silent accepts and sends nothing; lines paces one sentence at a time', async () => {
    fake = await startFakeNmea({ transport: 'tcp', pace: 'silent' });
    expect((await collect({ port: fake.port }, 300)).data.length).toBe(0);
    fake.setPace('lines', 50);
    const firstThree = RECORDED_LOG.toString('latin1').split('\r\n').slice(0, 3).join('\r\n').length + 2;
    const got = (await collect({ port: fake.port }, WAIT_LIMIT_MS, firstThree)).data.toString();
    const n = got.split('\r\n').filter(Boolean).length;
    expect(n).toBeGreaterThanOrEqual(3);
    expect(n).toBeLessThanOrEqual(9);
    expect(RECORDED_LOG.toString().startsWith(got.slice(0, got.lastIndexOf('\r\n') + 2))).toBe(true);
  });

  it('TCP flood streams without end', async () => {
    fake = await startFakeNmea({ transport: 'tcp', pace: 'flood' });
    const got = await collect({ port: fake.port }, WAIT_LIMIT_MS, 20 * RECORDED_LOG.length + 1);
    expect(got.closed).toBe(false);
    expect(got.data.length).toBeGreaterThan(20 * RECORDED_LOG.length);
  });

  it('sends bytes that are not UTF-8 when told', async () => {
    fake = await startFakeNmea({ transport: 'tcp', pace: 'burst', payload: INVALID_UTF8 });
    const got = await collect({ port: fake.port }, WAIT_LIMIT_MS, INVALID_UTF8.length);
    expect(got.data.equals(INVALID_UTF8)).toBe(true);
    expect(() => new TextDecoder('utf-8', { fatal: true }).decode(got.data)).toThrow();
  });

  it('goes down, refusing connections, and comes back on the same port', async () => {
    fake = await startFakeNmea({ transport: 'tcp', pace: 'burst' });
    const port = fake.port;
    await fake.down();
    await expect(collect({ port }, 300)).rejects.toThrow(/ECONNREFUSED/);
    await fake.up();
    expect(fake.port).toBe(port);
    expect((await collect({ port }, 300)).data.length).toBe(RECORDED_LOG.length);
    expect(fake.connections().accepted).toBe(1);
  });

  it('serves a UNIX socket', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'qb-nmea-'));
    try {
      fake = await startFakeNmea({ transport: 'unix', path: join(dir, 'nmea.sock'), pace: 'burst' });
      expect((await collect({ path: fake.path }, 300)).data.equals(RECORDED_LOG)).toBe(true);
    } finally {
      await fake?.close();
      fake = null;
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('sends UDP datagrams of at most 1024 bytes to a port', async () => {
    const rx = createSocket('udp4');
    await new Promise<void>((r) => rx.bind(0, '127.0.0.1', r));
    const datagrams: Buffer[] = [];
    rx.on('message', (m) => datagrams.push(m));
    try {
      fake = await startFakeNmea({ transport: 'udp', udpPort: rx.address().port, pace: 'burst' });
      const deadline = Date.now() + WAIT_LIMIT_MS;
      while (Buffer.concat(datagrams).length < RECORDED_LOG.length && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      expect(Buffer.concat(datagrams).equals(RECORDED_LOG)).toBe(true);
      expect(Math.max(...datagrams.map((d) => d.length))).toBeLessThanOrEqual(1024);
    } finally {
      rx.close();
    }
  });
});
