// The vessel's position: where fixes come from and how they are read.

export { nmeaChecksumOk, parseNmeaPosition } from './nmea';
export { positionEnvironment, setPositionEnvironment, type PositionEnvironment } from './positionEnvironment';
