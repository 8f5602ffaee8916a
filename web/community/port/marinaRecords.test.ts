import { describe, expect, it } from 'vitest';

import {
  checkMarinaRequest,
  homeStationErrorText,
  marinaRequestOutcome,
  parseMarinaHit,
  parseMarinaRequests,
  parseNetworkVessel,
  parseStation,
  requestLabel,
  type MarinaRequestFields,
} from './marinaRecords';

const STATION = 'st_' + 'a1B2c3D4e5F6g7H8i9_-';
const OTHER = 'st_' + 'Z'.repeat(20);

describe('checkMarinaRequest', () => {
  const ok: MarinaRequestFields = { name: 'North Quay', city: 'Bergen' };
  it.each<{ what: string; fields: MarinaRequestFields; want: string }>([
    { what: 'a name of 2 characters after trimming', fields: { ...ok, name: '  ab  ' }, want: 'Enter the marina’s name.' },
    { what: 'a name of 61', fields: { ...ok, name: 'x'.repeat(61) }, want: 'The marina’s name can be at most 60 characters.' },
    // The name comes first: a bad directory entry and a missing place are not reported yet.
    { what: 'a short name before everything else', fields: { name: 'ab', directoryRef: 'bogus' }, want: 'Enter the marina’s name.' },
    { what: 'a directory entry of another form', fields: { ...ok, directoryRef: 'osm:area:12' }, want: 'That directory entry is not valid.' },
    { what: 'a directory entry without digits', fields: { ...ok, directoryRef: 'osm:way:' }, want: 'That directory entry is not valid.' },
    { what: 'a bad directory entry before the missing place', fields: { name: 'North Quay', directoryRef: 'osm:node:x' }, want: 'That directory entry is not valid.' },
    { what: 'only a country', fields: { name: 'North Quay', country: 'Norway' }, want: 'Enter the city or the state / region, so we can find it.' },
    { what: 'a city of blanks', fields: { name: 'North Quay', city: '   ' }, want: 'Enter the city or the state / region, so we can find it.' },
    { what: 'a city of 81', fields: { ...ok, city: 'c'.repeat(81) }, want: 'City can be at most 80 characters.' },
    { what: 'a region of 81', fields: { ...ok, region: 'r'.repeat(81) }, want: 'State / region can be at most 80 characters.' },
    { what: 'a country of 81', fields: { ...ok, country: 'n'.repeat(81) }, want: 'Country can be at most 80 characters.' },
    { what: 'a long place before a long website', fields: { ...ok, city: 'c'.repeat(81), website: 'w'.repeat(201) }, want: 'City can be at most 80 characters.' },
    { what: 'a website of 201', fields: { ...ok, website: 'w'.repeat(201) }, want: 'Website can be at most 200 characters.' },
    { what: 'a phone of 41', fields: { ...ok, phone: '1'.repeat(41) }, want: 'Phone can be at most 40 characters.' },
    { what: 'notes of 1001', fields: { ...ok, notes: 'n'.repeat(1001) }, want: 'Notes can be at most 1000 characters.' },
    { what: 'a latitude alone', fields: { ...ok, lat: 60.4 }, want: 'That position is not valid.' },
    { what: 'a position that is not finite', fields: { ...ok, lat: 60.4, lon: Number.POSITIVE_INFINITY }, want: 'That position is not valid.' },
    { what: 'long notes before a half position', fields: { ...ok, notes: 'n'.repeat(1001), lon: 5 }, want: 'Notes can be at most 1000 characters.' },
  ])('$what → "$want"', ({ fields, want }) => expect(checkMarinaRequest(fields)).toEqual({ ok: false, error: want }));

  it.each<{ what: string; fields: MarinaRequestFields; body: Record<string, unknown> }>([
    { what: 'only the non-empty fields, trimmed', fields: { name: ' North Quay ', city: ' Bergen ', region: '', phone: '  ' }, body: { name: 'North Quay', city: 'Bergen' } },
    { what: 'a directory entry stands in for the place', fields: { name: 'abc', directoryRef: 'osm:relation:42' }, body: { name: 'abc', directoryRef: 'osm:relation:42' } },
    { what: 'the limits themselves', fields: { name: 'x'.repeat(60), region: 'r'.repeat(80), notes: 'n'.repeat(1000) }, body: { name: 'x'.repeat(60), region: 'r'.repeat(80), notes: 'n'.repeat(1000) } },
    { what: 'a whole position', fields: { name: 'abc', city: 'c', lat: 0, lon: -5.5 }, body: { name: 'abc', city: 'c', lat: 0, lon: -5.5 } },
  ])('sends $what', ({ fields, body }) => expect(checkMarinaRequest(fields)).toEqual({ ok: true, body }));
});

describe('marinaRequestOutcome', () => {
  it.each<{ what: string; answer: Parameters<typeof marinaRequestOutcome>[0]; want: unknown }>([
    { what: 'sent with the name', answer: { ok: true, request: { name: 'North Quay' } }, want: { kind: 'sent', text: 'Request sent for North Quay. We’ll let you know when it’s on Quaybright.' } },
    { what: 'sent without a name', answer: { ok: true }, want: { kind: 'sent', text: 'Request sent. We’ll let you know when it’s on Quaybright.' } },
    { what: 'a server without requests', answer: { ok: false, status: 404, error: 'Unknown route' }, want: { kind: 'error', text: 'Marina requests aren’t available yet — please try again later.' } },
    { what: 'already requested', answer: { ok: false, status: 409, code: 'request_pending', error: 'request_pending' }, want: { kind: 'error', text: 'You’ve already requested this marina — it’s waiting for review.' } },
    {
      what: 'listed already, with its id',
      answer: { ok: false, status: 409, code: 'marina_listed', error: 'marina_listed', marinaId: 'northQuay', marinaName: 'North Quay' },
      want: { kind: 'listed', text: 'North Quay is already on Quaybright — you can join it.', marinaId: 'northQuay', name: 'North Quay' },
    },
    { what: 'listed without a name', answer: { ok: false, status: 409, code: 'marina_listed', marinaId: 'northQuay' }, want: { kind: 'listed', text: 'This marina is already on Quaybright — you can join it.' } },
    { what: 'listed without an id', answer: { ok: false, status: 409, code: 'marina_listed', error: 'marina_listed' }, want: { kind: 'error', text: 'marina_listed' } },
    { what: 'listed without an id or error', answer: { ok: false, status: 409, code: 'marina_listed' }, want: { kind: 'error', text: 'Could not send the request.' } },
    { what: 'too many, with the service’s words', answer: { ok: false, status: 409, code: 'too_many_pending', error: 'Three are waiting.' }, want: { kind: 'error', text: 'Three are waiting.' } },
    { what: 'too many, without words', answer: { ok: false, status: 409, code: 'too_many_pending' }, want: { kind: 'error', text: 'This vessel already has several requests waiting for review.' } },
    { what: 'any other refusal', answer: { ok: false, status: 400, error: 'name must be 3 to 60 characters' }, want: { kind: 'error', text: 'name must be 3 to 60 characters' } },
    { what: 'a refusal without words', answer: { ok: false, status: 500, error: '' }, want: { kind: 'error', text: 'Could not send the request.' } },
  ])('$what', ({ answer, want }) => expect(marinaRequestOutcome(answer)).toMatchObject(want as object));
});

describe('homeStationErrorText', () => {
  it.each([
    { answer: { status: 404, code: 'station_not_found', error: 'x' }, want: 'That station is no longer available.' },
    { answer: { status: 400, error: 'station_not_found' }, want: 'That station is no longer available.' },
    { answer: { status: 403, code: 'station_private' }, want: 'That station is private.' },
    { answer: { status: 403, code: 'forbidden_role', error: 'Only the owner…' }, want: 'Only the vessel’s owner or a co-owner can change this.' },
    { answer: { status: 500, error: 'boom' }, want: 'Could not save that.' },
    { answer: { status: 0, error: 'Network error' }, want: 'Could not save that.' },
    { answer: null, want: 'Could not save that.' },
  ])('$answer → $want', ({ answer, want }) => expect(homeStationErrorText(answer)).toBe(want));
});

describe('the records', () => {
  it.each([
    { raw: { marinaId: 'm1', name: 'Quay', vessels: 3 }, want: { marinaId: 'm1', name: 'Quay', vessels: 3 } },
    { raw: { marinaId: 'm1', name: 'Quay', vessels: 2.5, transientWelcome: 'yes', origin: 'robot', closed: 1 }, want: { marinaId: 'm1', name: 'Quay', vessels: 0 } },
    { raw: { marinaId: 'm1', name: 'Quay', vessels: -1, transientWelcome: true, origin: 'manual', closed: true }, want: { marinaId: 'm1', name: 'Quay', vessels: 0, transientWelcome: true, origin: 'manual', closed: true } },
    { raw: { marinaId: 'm1' }, want: null },
    { raw: { name: 'Quay' }, want: null },
  ])('search hit $raw', ({ raw, want }) => expect(parseMarinaHit(raw)).toEqual(want));

  it('requests: unknown statuses dropped, labels from the marina, the name or "Marina", then the place', () => {
    const list = parseMarinaRequests({
      requests: [
        { requestId: 'r1', status: 'added', name: 'N Quay', marinaName: 'North Quay', marinaId: 'm1', city: 'Bergen', region: 'Vestland' },
        { requestId: 'r2', status: 'pending', name: 'South Pier', region: 'Rogaland' },
        { requestId: 'r3', status: 'declined', declineReason: 'Not a marina' },
        { requestId: 'r4', status: 'lost', name: 'x' },
        { requestId: '  ', status: 'pending', name: 'y' },
      ],
    });
    expect(list.map((r) => [r.requestId, requestLabel(r)])).toEqual([
      ['r1', 'North Quay · Bergen, Vestland'],
      ['r2', 'South Pier · Rogaland'],
      ['r3', 'Marina'],
    ]);
    expect(list[2].declineReason).toBe('Not a marina');
  });

  it.each([
    { raw: { stationId: STATION, name: ' Pier 3 ', marinaId: 'm1', marinaName: ' Quay ' }, want: { stationId: STATION, name: 'Pier 3', marinaId: 'm1', marinaName: 'Quay' } },
    { raw: { stationId: 'st_' + 'a'.repeat(19), name: 'x' }, want: null },
    { raw: { stationId: 'st_' + 'a'.repeat(21), name: 'x' }, want: null },
    { raw: { stationId: 'st_' + 'a'.repeat(19) + '.', name: 'x' }, want: null },
    { raw: { stationId: STATION, name: '  ' }, want: null },
  ])('station $raw.stationId', ({ raw, want }) => expect(parseStation(raw)).toEqual(want));

  it('the network record keeps the station only when it is the home station', () => {
    const station = { stationId: STATION, name: 'Pier 3' };
    expect(parseNetworkVessel({ homeStationId: STATION, station })).toMatchObject({ homeStationId: STATION, station: { stationId: STATION } });
    expect(parseNetworkVessel({ homeStationId: OTHER, station })).toEqual({ homeStationId: OTHER, station: null });
    expect(parseNetworkVessel({ homeStationId: 'st_short', station })).toEqual({ homeStationId: null, station: null });
  });
});
