// The fake cloud's stay and service-request records: who reads them, and the staff hand's
// control routes that a test in another process drives.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { mayRead } from './access';
import { startFakeCloud, type FakeCloud } from './index';

let cloud: FakeCloud;

beforeAll(async () => {
  cloud = await startFakeCloud({ control: true });
});
afterAll(() => cloud.close());
beforeEach(() => {
  cloud.state.reset();
  cloud.stays.reset();
  cloud.marinas.reset();
  cloud.setDoc('vehicles/v_a', { owner: 'u_a', allowedUsers: ['u_a'] });
  cloud.setDoc('vehicles/v_b', { owner: 'u_b', allowedUsers: ['u_b'] });
  cloud.marinas.addMarina({ id: 'm1', name: 'Harbor', vehicleIds: ['v_b'], facilityUids: ['u_staff'] });
  cloud.setDoc('marinas/m1/stays/s1', { vid: 'v_a', state: 'requested', arrive: '2030-01-01', depart: '2030-01-03' });
  cloud.setDoc('marinas/m1/serviceRequests/r1', { vid: 'v_a', status: 'new' });
  cloud.setDoc('marinas/m1/serviceRequests/r1/messages/x', { by: 'staff', body: 'hi' });
});

describe('who reads a marina’s per-vessel records', () => {
  it.each([
    { path: 'marinas/m1/stays/s1', uid: 'u_a', want: true },
    { path: 'marinas/m1/stays/s1', uid: 'u_staff', want: true },
    // u_b is a participant of the marina through v_b, and still reads nothing of v_a's.
    { path: 'marinas/m1/stays/s1', uid: 'u_b', want: false },
    { path: 'marinas/m1/serviceRequests/r1', uid: 'u_b', want: false },
    { path: 'marinas/m1/serviceRequests/r1/messages/x', uid: 'u_a', want: true },
    { path: 'marinas/m1/serviceRequests/r1/messages/x', uid: 'u_b', want: false },
    { path: 'marinas/m1/stays/missing', uid: 'u_a', want: false },
  ])('$path for $uid: $want', ({ path, uid, want }) => expect(mayRead(cloud.state.docs, path, uid)).toBe(want));
});

describe('the staff hand over HTTP', () => {
  const staff = (action: string, body: unknown) =>
    fetch(`${cloud.url}/__fake/marina-staff/${action}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  it('confirms, marks arrived, writes to a request and refuses a move from the wrong state', async () => {
    expect((await staff('confirm', { marinaId: 'm1', stayId: 's1', slipLabel: '12' })).status).toBe(200);
    expect(cloud.getDoc('marinas/m1/stays/s1')).toMatchObject({ state: 'confirmed', slipLabel: '12' });
    expect((await staff('arrived', { marinaId: 'm1', stayId: 's1' })).status).toBe(200);
    expect((await staff('confirm', { marinaId: 'm1', stayId: 's1' })).status).toBe(409);
    const written = await staff('message', { marinaId: 'm1', requestId: 'r1', uid: 'u_staff', authorName: 'Office', body: 'On our way' });
    const { messageId } = (await written.json()) as { messageId: string };
    expect(cloud.getDoc(`marinas/m1/serviceRequests/r1/messages/${messageId}`)).toMatchObject({ by: 'staff', body: 'On our way' });
    expect(cloud.getDoc('marinas/m1/serviceRequests/r1')?.unreadForCrew).toBe(true);
    expect((await staff('schedule', { marinaId: 'm1', requestId: 'r1', scheduledAt: 5 })).status).toBe(200);
    expect((await staff('nonsense', {})).status).toBe(404);
  });

  it('seeds a seasonal holder and a catalogue', async () => {
    await staff('holder', { marinaId: 'm1', vid: 'v_a' });
    await staff('catalogue', { marinaId: 'm1', services: [{ kind: 'pump_out', label: 'Pump-out' }], available: false });
    expect(cloud.stays.seasonalHolders.get('m1')?.has('v_a')).toBe(true);
    expect(cloud.stays.catalogues.get('m1')).toEqual({ available: false, services: [{ kind: 'pump_out', label: 'Pump-out' }] });
  });
});
