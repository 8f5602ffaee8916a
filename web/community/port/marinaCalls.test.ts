// The marina and network calls against the fake cloud over loopback.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { isMissingRouteError } from '../../core/cloud/docksApi';
import { UNKNOWN_ROUTE_FAULT } from '../../../tests/fakes/cloud/index';
import { seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import {
  fetchNetworkStation,
  fetchNetworkStations,
  fetchNetworkVessel,
  joinMarinaByCode,
  myMarinaRequests,
  requestMarina,
  searchMarinas,
  setHomeStation,
} from './marinaCalls';
import { homeStationErrorText } from './marinaRecords';

const PIER = 'st_' + 'P'.repeat(20);
const SHED = 'st_' + 'S'.repeat(20);
const ELSEWHERE = 'st_' + 'E'.repeat(20);

let t: CommunityTestCloud;
let signOut: () => void = () => {};
beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.marinas.reset();
  seedVessel(t.cloud, 'v_aurora', 'olga', { mona: 'monitor', cora: 'coowner' });
  t.cloud.marinas.addMarina({ id: 'quay', name: 'Bay & Co Quay', code: 'QY42' });
  t.cloud.marinas.addStation({ stationId: PIER, name: 'Pier 3', marinaId: 'quay', marinaName: 'Bay & Co Quay' });
  t.cloud.marinas.addStation({ stationId: SHED, name: 'Staff shed', marinaId: 'quay', private: true });
  t.cloud.marinas.addStation({ stationId: ELSEWHERE, name: 'Elsewhere', marinaId: 'other' });
  signOut = t.signIn('olga');
});
afterEach(() => signOut());

describe('the marina calls', () => {
  it('the search text is one encoded query value; hits and the credit come back', async () => {
    t.cloud.marinas.attribution = 'Data © the directory';
    const answer = await searchMarinas('Bay & Co');
    expect(t.requests('GET', '/api/marinas/search').at(-1)?.query).toEqual({ q: 'Bay & Co' });
    expect(answer).toEqual({ ok: true, hits: [{ marinaId: 'quay', name: 'Bay & Co Quay', vessels: 0, origin: 'manual' }], attribution: 'Data © the directory' });
  });

  it('join by code and the requests of the vessel', async () => {
    expect(await joinMarinaByCode('v_aurora', 'QY42')).toMatchObject({ ok: true, marinaId: 'quay' });
    expect(await requestMarina('v_aurora', { name: 'South Pier', city: 'Bergen' })).toMatchObject({ ok: true, request: { name: 'South Pier' } });
    expect(await myMarinaRequests('v_aurora')).toMatchObject({ ok: true, requests: [{ name: 'South Pier', status: 'pending', city: 'Bergen' }] });
    expect(await requestMarina('v_aurora', { name: 'south pier', city: 'Bergen' })).toMatchObject({ ok: false, status: 409, code: 'request_pending' });
    expect(await requestMarina('v_aurora', { name: 'Bay & Co Quay', city: 'Bergen' })).toMatchObject({ ok: false, status: 409, code: 'marina_listed', marinaId: 'quay' });
  });

  it('an unknown route is a missing route', async () => {
    t.cloud.fail({ path: '/api/docks/marinas/join', ...UNKNOWN_ROUTE_FAULT });
    expect(isMissingRouteError(await joinMarinaByCode('v_aurora', 'QY42'))).toBe(true);
  });
});

describe('the network calls', () => {
  it('stations of one marina only, private ones left out', async () => {
    expect(await fetchNetworkStations('quay')).toEqual({ ok: true, stations: [{ stationId: PIER, name: 'Pier 3', marinaId: 'quay', marinaName: 'Bay & Co Quay' }] });
    expect(await fetchNetworkStations('')).toEqual({ ok: false, status: 0, error: 'no marina' });
  });

  it('a station is checked before asking and must be the one asked for', async () => {
    expect(await fetchNetworkStation('st_nope')).toEqual({ ok: false, status: 0, error: 'bad station id' });
    expect(t.requests('GET', '/api/network/stations/st_nope')).toHaveLength(0);
    t.cloud.fail({ path: `/api/network/stations/${PIER}`, status: 200, json: { station: { stationId: ELSEWHERE, name: 'Elsewhere' } } });
    expect(await fetchNetworkStation(PIER)).toEqual({ ok: false, status: 0, error: 'unexpected response' });
    // An answer that is the station itself, without the wrapper, is read too.
    t.cloud.fail({ path: `/api/network/stations/${PIER}`, status: 200, json: { stationId: PIER, name: 'Pier 3' } });
    expect(await fetchNetworkStation(PIER)).toMatchObject({ ok: true, station: { stationId: PIER } });
    const hidden = await fetchNetworkStation(SHED);
    expect(hidden.ok ? null : homeStationErrorText(hidden)).toBe('That station is private.');
  });

  it('the owner sets and clears the Home Station; the record follows', async () => {
    expect(await setHomeStation('v_aurora', PIER)).toEqual({ ok: true, homeStationId: PIER });
    expect(await fetchNetworkVessel('v_aurora')).toMatchObject({ ok: true, homeStationId: PIER, station: { name: 'Pier 3' } });
    expect(await setHomeStation('v_aurora', null)).toEqual({ ok: true, homeStationId: null });
    expect(await fetchNetworkVessel('v_aurora')).toEqual({ ok: true, homeStationId: null, station: null });
    expect(await setHomeStation('v_aurora', 'st_bad')).toEqual({ ok: false, status: 0, error: 'bad station id' });
    expect(await setHomeStation('', PIER)).toEqual({ ok: false, status: 0, error: 'no vid' });
  });

  it.each([
    { uid: 'cora', station: PIER, want: null },
    { uid: 'mona', station: PIER, want: 'Only the vessel’s owner or a co-owner can change this.' },
    { uid: 'olga', station: SHED, want: 'That station is private.' },
    { uid: 'olga', station: 'st_' + 'G'.repeat(20), want: 'That station is no longer available.' },
  ])('$uid setting $station', async ({ uid, station, want }) => {
    signOut();
    signOut = t.signIn(uid);
    const answer = await setHomeStation('v_aurora', station);
    expect(answer.ok ? null : homeStationErrorText(answer)).toBe(want);
    expect(t.cloud.marinas.homeStations.get('v_aurora') ?? null).toBe(want === null ? station : null);
  });

  it('signed out: "Sign in first." and nothing sent', async () => {
    signOut();
    signOut = t.signIn(null);
    expect(await fetchNetworkVessel('v_aurora')).toMatchObject({ ok: false, error: 'Sign in first.' });
    expect(t.cloud.state.requests).toHaveLength(0);
  });
});
