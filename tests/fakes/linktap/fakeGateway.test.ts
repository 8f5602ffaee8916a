// The fake gateway itself, on a free port of 127.0.0.1 (port 80 belongs to the namespace suites).
import { connect } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { WAIT_LIMIT_MS } from '../../limits';

import { startFakeGateway, type FakeGateway } from './index';

let gw: FakeGateway;
beforeEach(async () => {
  gw = await startFakeGateway({ host: '127.0.0.1', port: 0 });
});
afterEach(() => gw.close());

/** One exchange as the native raw request writes it; answers what was read until close (or `waitMs`). */
// The gateway's reply: until it closes the connection, `waitMs` passes, or `whole` holds.
function exchange(payload: string, waitMs = 2000, whole: (got: string) => boolean = () => false): Promise<string> {
  return new Promise((resolve, reject) => {
    const s = connect(gw.port, '127.0.0.1');
    let got = '';
    const timer = setTimeout(() => {
      s.destroy();
      resolve(got);
    }, waitMs);
    s.setEncoding('utf8');
    s.on('data', (c: string) => {
      got += c;
      if (whole(got)) {
        clearTimeout(timer);
        s.destroy();
        resolve(got);
      }
    });
    s.on('end', () => {
      clearTimeout(timer);
      resolve(got);
    });
    s.on('error', reject);
    s.write(
      `POST /api.shtml HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(payload)}\r\n\r\n${payload}`,
    );
  });
}

const bodyOf = (reply: string) => reply.slice(reply.indexOf('\r\n\r\n') + 4);

describe('the fake LinkTap gateway', () => {
  it.each([
    { cmd: { cmd: 7, gw_id: 'GW-0001', dev_id: 'LT-VALVE-01' }, ret: 0 },
    { cmd: { cmd: 7, gw_id: 'GW-9999', dev_id: 'LT-VALVE-01' }, ret: 3 },
    { cmd: { cmd: 7, gw_id: 'GW-0001', dev_id: 'NOPE' }, ret: 5 },
    { cmd: { cmd: 3, gw_id: 'GW-0001', dev_id: 'LT-VALVE-01' }, ret: 0 },
    { cmd: { cmd: 16 }, ret: 0 },
  ])('answers $cmd with ret $ret and records it', async ({ cmd, ret }) => {
    const reply = await exchange(JSON.stringify(cmd));
    expect(reply.startsWith('HTTP/1.1 200 OK\r\n')).toBe(true);
    expect(JSON.parse(bodyOf(reply)).ret).toBe(ret);
    expect(gw.commands()).toEqual([cmd]);
  });

  it('lists its valves for command 16', async () => {
    expect(JSON.parse(bodyOf(await exchange('{"cmd":16}')))).toEqual({
      cmd: 16,
      gw_id: 'GW-0001',
      end_dev: ['LT-VALVE-01'],
      dev_name: ['Fresh water'],
      vol_unit: 'gal',
      ret: 0,
    });
  });

  it('on firmware that lists valves only by gateway id, a bare command 16 names the gateway alone', async () => {
    await gw.close();
    gw = await startFakeGateway({ host: '127.0.0.1', port: 0, valvesOnlyById: true });
    expect(JSON.parse(bodyOf(await exchange('{"cmd":16}')))).toEqual({ cmd: 16, gw_id: 'GW-0001', ret: 0 });
    expect(JSON.parse(bodyOf(await exchange('{"cmd":16,"gw_id":"GW-0001"}'))).end_dev).toEqual(['LT-VALVE-01']);
  });

  it('can wrap its answer in HTML, force a ret, or keep the connection open', async () => {
    gw.fail({ html: true, ret: 9 });
    const wrapped = bodyOf(await exchange('{"cmd":7,"gw_id":"GW-0001","dev_id":"LT-VALVE-01"}'));
    expect(wrapped).toMatch(/^<html>.*<body>\n\{"cmd":7,.*"ret":9\}\n<\/body><\/html>$/s);
    gw.fail({ keepOpen: true });
    const open = await exchange('{"cmd":3,"gw_id":"GW-0001","dev_id":"LT-VALVE-01"}', WAIT_LIMIT_MS, (got) => /\r\n\r\n\{.*\}\s*$/s.test(got));
    expect(JSON.parse(bodyOf(open)).ret).toBe(0);
  });
});
