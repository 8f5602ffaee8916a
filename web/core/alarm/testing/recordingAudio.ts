// Test doubles for the alarm engine: an audio context that records every node and every
// scheduled value instead of making sound.

import type { AudioContextFactory, AudioContextLike, AudioParamLike, GainLike, OscillatorLike } from '../synth';

export type ParamEvent = [kind: 'set' | 'linear' | 'exp', value: number, time: number];

class RecordingParam implements AudioParamLike {
  readonly events: ParamEvent[] = [];
  setValueAtTime(value: number, time: number) {
    this.events.push(['set', value, time]);
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push(['linear', value, time]);
  }
  exponentialRampToValueAtTime(value: number, time: number) {
    this.events.push(['exp', value, time]);
  }
}

export class RecordingOscillator implements OscillatorLike {
  type = 'sine';
  readonly frequency = new RecordingParam();
  readonly connections: unknown[] = [];
  started: number | null = null;
  stopped: number | null = null;
  onended: (() => void) | null = null;
  disconnected = false;
  connect(destination: unknown) {
    this.connections.push(destination);
  }
  disconnect() {
    this.disconnected = true;
  }
  start(when = 0) {
    this.started = when;
  }
  stop(when = 0) {
    this.stopped = when;
  }
}

export class RecordingGain implements GainLike {
  readonly gain = new RecordingParam();
  readonly connections: unknown[] = [];
  disconnected = false;
  connect(destination: unknown) {
    this.connections.push(destination);
  }
  disconnect() {
    this.disconnected = true;
  }
}

export class RecordingAudioContext implements AudioContextLike {
  readonly destination = { kind: 'destination' };
  readonly oscillators: RecordingOscillator[] = [];
  readonly gains: RecordingGain[] = [];
  closed = false;
  /** Whether the last of resume and suspend was a suspend. */
  suspended = false;
  resumes = 0;
  /** The oscillator count at each resume: which sound each resume came before. */
  readonly resumedBefore: number[] = [];
  constructor(readonly currentTime: number) {}
  createOscillator() {
    const o = new RecordingOscillator();
    this.oscillators.push(o);
    return o;
  }
  createGain() {
    const g = new RecordingGain();
    this.gains.push(g);
    return g;
  }
  async suspend() {
    this.suspended = true;
  }
  async resume() {
    this.suspended = false;
    this.resumes += 1;
    this.resumedBefore.push(this.oscillators.length);
  }
  async close() {
    this.closed = true;
  }
  /** Every scheduled sound plays to its end (its `onended` runs). */
  finishAll() {
    for (const o of this.oscillators) if (o.stopped !== null) o.onended?.();
  }
  /** Nodes still in the audio graph: connected and not yet taken off. */
  liveNodes(): number {
    return this.oscillators.filter((o) => !o.disconnected).length + this.gains.filter((g) => !g.disconnected).length;
  }
}

/**
 * A factory that makes recording contexts (each at `startTime`) and keeps them all;
 * `played` lists every sound started, in every context, in order.
 */
export function recordingAudio(startTime = 3): {
  factory: AudioContextFactory;
  contexts: RecordingAudioContext[];
  played(): RecordingOscillator[];
} {
  const contexts: RecordingAudioContext[] = [];
  return {
    contexts,
    played: () => contexts.flatMap((c) => c.oscillators),
    factory: () => {
      const c = new RecordingAudioContext(startTime);
      contexts.push(c);
      return c;
    },
  };
}
