// The fake NMEA 0183 source, for tests: `startFakeNmea()` over TCP on 127.0.0.1, a UNIX
// socket, or UDP datagrams to a port.

export { startFakeNmea, RECORDED_LOG, INVALID_UTF8, type FakeNmea, type FakeNmeaOptions, type NmeaPace } from './fakeNmea';
