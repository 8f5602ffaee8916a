import { afterEach, describe, expect, it } from 'vitest';

import { startFakeHub, type FakeHub, type SensorWiringScript } from './fakeHub';

let hub: FakeHub | null = null;
afterEach(async () => {
  await hub?.close();
  hub = null;
});

async function call(method: string, body?: unknown) {
  const res = await fetch(`${hub!.url}/api/hub/sensors`, {
    method,
    headers: { 'x-mgtl-key': 'k1', ...(body ? { 'Content-Type': 'application/json' } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: res.status, json: (await res.json()) as Record<string, unknown> };
}

const wire = { action: 'wire', id: 'ShellyFloodG4-AA', hosts: ['192.168.8.9'], hooks: [{ event: 'flood.alarm', urls: ['http://x/'] }], bleOff: true };

describe('the fake hub’s sensor wiring', () => {
  it.each<{ script: SensorWiringScript; want: Record<string, unknown> }>([
    { script: { looks: 3 }, want: { id: 'shellyfloodg4-aa', state: 'wired', host: '192.168.8.9', attempts: 3, bleDisabled: true } },
    { script: { looks: 2, outcome: 'failed', lastError: 'No free hook slot' }, want: { state: 'failed', attempts: 2, lastError: 'No free hook slot' } },
  ])('looks for the sensor once per read, then $script.outcome', async ({ script, want }) => {
    hub = await startFakeHub({ vid: 'v_boat', memberKeys: ['k1'], sensorWiring: script });
    expect((await call('POST', wire)).json).toEqual({ ok: true, id: 'shellyfloodg4-aa' });
    const states: unknown[] = [];
    for (let i = 0; i < 4; i++) states.push(((await call('GET')).json.sensors as Record<string, unknown>[])[0]);
    expect(states[0]).toMatchObject({ state: 'looking', attempts: 1 });
    expect(states.at(-1)).toMatchObject(want);
  });

  it('a cancelled wiring stops looking, and a request without hooks is refused', async () => {
    hub = await startFakeHub({ vid: 'v_boat', memberKeys: ['k1'], sensorWiring: { looks: 5 } });
    await call('POST', wire);
    await call('POST', { action: 'cancel', id: 'shellyfloodg4-aa' });
    expect(((await call('GET')).json.sensors as Record<string, unknown>[])[0]).toMatchObject({ state: 'cancelled', attempts: 0 });
    expect((await call('POST', { action: 'wire', id: 'x' })).status).toBe(400);
  });
});
