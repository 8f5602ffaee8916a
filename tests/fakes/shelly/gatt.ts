// An in-memory stand-in for a Shelly Gen2 device's Bluetooth LE RPC service, in front of
// the same FakeShellyDevice the HTTP fake serves: a frame's length written to the
// transmit-control characteristic, the frame in chunks to the data characteristic, the
// answer's length read from receive-control and the answer read from data in chunks. With
// a password it refuses calls without a valid digest `auth` (the challenge as JSON in the
// error message, as devices do over Bluetooth). It speaks the transport shape the page
// expects from a mobile build's plug-in (scan, connect, read, write, disconnect), records
// what was written, and can be told to fail the ways a radio link fails.

import { createHash } from 'node:crypto';

import { FakeShellyDevice } from './device';

export const GATT = Object.freeze({
  service: '5f6d4f53-5f52-5043-5f53-56435f49445f',
  data: '5f6d4f53-5f52-5043-5f64-6174615f5f5f',
  txCtl: '5f6d4f53-5f52-5043-5f74-785f63746c5f',
  rxCtl: '5f6d4f53-5f52-5043-5f72-785f63746c5f',
});

export interface FakeGattPeripheral {
  deviceId: string;
  /** The advertised name ("ShellyPlusUni-A1B2C3"); names without "shelly" are other devices. */
  name: string;
  device?: FakeShellyDevice;
  password?: string | null;
}

export interface FakeGattOptions {
  peripherals: FakeGattPeripheral[];
  /** Bytes per read of the data characteristic (default 64). */
  readChunk?: number;
  /** The receive length is never set: the device does not answer. */
  silent?: boolean;
  /** Calls of this method drop the link instead of answering (for `times` calls). */
  dropOn?: { method: string; times: number };
  /** Connections fail after this many have succeeded. */
  connectsAllowed?: number;
}

const sha = (t: string) => createHash('sha256').update(t, 'utf8').digest('hex');
const be32 = (n: number) => new Uint8Array([(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255]);

export function createFakeGatt(opts: FakeGattOptions) {
  const connected = new Set<string>();
  const frameChunks: number[][] = [];
  const txLengths: number[] = [];
  const frames: Record<string, unknown>[] = [];
  let rxReads = 0;
  let connects = 0;
  let disconnects = 0;
  let expected = 0;
  let inbox: number[] = [];
  let outbox = new Uint8Array(0);
  let outAt = 0;
  let nonce = 1000;
  const issued = new Set<string>();
  const drop = opts.dropOn ? { ...opts.dropOn } : null;

  const peripheral = (id: string) => {
    const p = opts.peripherals.find((x) => x.deviceId === id);
    if (!p?.device) throw new Error(`Device ${id} not found`);
    return p as Required<Pick<FakeGattPeripheral, 'device'>> & FakeGattPeripheral;
  };
  const needLink = (id: string) => {
    if (!connected.has(id)) throw new Error('Not connected');
  };

  function answer(p: FakeGattPeripheral & { device: FakeShellyDevice }, frame: Record<string, unknown>): Record<string, unknown> | null {
    const method = typeof frame.method === 'string' ? frame.method : '';
    if (drop && drop.method === method && drop.times > 0) {
      drop.times--;
      connected.delete(p.deviceId);
      return null;
    }
    const ha1 = p.password ? sha(`admin:${p.device.realm}:${p.password}`) : null;
    const auth = typeof frame.auth === 'object' && frame.auth !== null ? (frame.auth as Record<string, unknown>) : null;
    const open = FakeShellyDevice.isOpenMethod(method);
    const ok =
      !ha1 ||
      open ||
      (auth !== null &&
        issued.has(String(auth.nonce)) &&
        auth.response === sha(`${ha1}:${String(auth.nonce)}:1:${String(auth.cnonce)}:auth:${sha('dummy_method:dummy_uri')}`));
    if (!ok) {
      const n = nonce++;
      issued.add(String(n));
      p.device.call(method, frame.params, false);
      return { id: frame.id, src: p.device.id, error: { code: 401, message: JSON.stringify({ auth_type: 'digest', nonce: n, nc: 1, realm: p.device.realm, algorithm: 'SHA-256' }) } };
    }
    if (auth) issued.delete(String(auth.nonce));
    return { id: frame.id, src: p.device.id, ...p.device.call(method, frame.params, true) };
  }

  const transport = {
    async scan(_ms: number, onDevice: (d: { deviceId: string; name: string }) => void) {
      for (const p of opts.peripherals) {
        onDevice({ deviceId: p.deviceId, name: p.name });
        onDevice({ deviceId: p.deviceId, name: p.name });
      }
    },
    async connect(deviceId: string, _timeoutMs: number) {
      peripheral(deviceId);
      if (opts.connectsAllowed !== undefined && connects >= opts.connectsAllowed) throw new Error('Connection timed out');
      connects++;
      connected.add(deviceId);
      expected = 0;
      inbox = [];
      outbox = new Uint8Array(0);
      outAt = 0;
    },
    async disconnect(deviceId: string) {
      disconnects++;
      connected.delete(deviceId);
    },
    async write(deviceId: string, _service: string, characteristic: string, data: Uint8Array) {
      needLink(deviceId);
      if (characteristic === GATT.txCtl) {
        expected = ((data[0] << 24) >>> 0) + (data[1] << 16) + (data[2] << 8) + data[3];
        txLengths.push(expected);
        inbox = [];
        frameChunks.push([]);
        return;
      }
      if (characteristic !== GATT.data) throw new Error('Write not permitted');
      frameChunks.at(-1)?.push(data.length);
      inbox.push(...data);
      if (inbox.length < expected) return;
      const frame = JSON.parse(new TextDecoder().decode(new Uint8Array(inbox))) as Record<string, unknown>;
      frames.push(frame);
      const reply = answer(peripheral(deviceId), frame);
      outbox = reply ? new TextEncoder().encode(JSON.stringify(reply)) : new Uint8Array(0);
      outAt = 0;
    },
    async read(deviceId: string, _service: string, characteristic: string) {
      needLink(deviceId);
      if (characteristic === GATT.rxCtl) {
        rxReads++;
        return be32(opts.silent ? 0 : outbox.length - outAt > 0 ? outbox.length : 0);
      }
      const part = outbox.slice(outAt, outAt + (opts.readChunk ?? 64));
      outAt += part.length;
      return part;
    },
  };

  return {
    transport,
    /** Chunk sizes of each frame written to the data characteristic. */
    frameChunks,
    txLengths,
    frames,
    stats: () => ({ rxReads, connects, disconnects, connected: connected.size }),
  };
}

export type FakeGatt = ReturnType<typeof createFakeGatt>;
