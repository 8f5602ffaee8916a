// The two alarm sounds, synthesised with Web Audio: a square-wave siren sweeping between
// 400 and 800 Hz for 2 s, and a 1 kHz sine beep pattern of 0.5 s. Only the small part of
// the Web Audio interface these sounds use is named here, so a test can hand in a context
// that records every scheduled value instead of making noise.

import type { AlarmSound } from './alarmPrefs';

export interface AudioParamLike {
  setValueAtTime(value: number, time: number): unknown;
  linearRampToValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}

export interface AudioNodeLike {
  connect(destination: unknown): unknown;
  disconnect?(): unknown;
}

export interface OscillatorLike extends AudioNodeLike {
  type: string;
  frequency: AudioParamLike;
  start(when?: number): void;
  stop(when?: number): void;
  onended: (() => void) | null;
}

export interface GainLike extends AudioNodeLike {
  gain: AudioParamLike;
}

export interface AudioContextLike {
  readonly currentTime: number;
  readonly destination: unknown;
  createOscillator(): OscillatorLike;
  createGain(): GainLike;
  resume?(): Promise<void>;
  suspend?(): Promise<void>;
  close?(): Promise<void>;
}

export type AudioContextFactory = () => AudioContextLike;

export const SIREN_SECONDS = 2;
export const BEEP_SECONDS = 0.5;

/** The platform's audio context; throws where there is none (the caller logs it). */
export const platformAudioContext: AudioContextFactory = () => {
  const g = globalThis as { AudioContext?: new () => AudioContextLike; webkitAudioContext?: new () => AudioContextLike };
  const Ctor = g.AudioContext ?? g.webkitAudioContext;
  if (!Ctor) throw new Error('Web Audio is not available');
  return new Ctor();
};

/**
 * Connects a sound's two nodes to the output, and takes them off it once the sound ended: a
 * gain node left connected to the destination stays in the audio graph for as long as the
 * context lives, so an alarm repeating for hours would pile up one pair per repeat.
 */
function wire(ctx: AudioContextLike, osc: OscillatorLike, gain: GainLike): void {
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.onended = () => {
    osc.onended = null;
    try {
      osc.disconnect?.();
      gain.disconnect?.();
    } catch {
      // Already off the graph.
    }
  };
}

function siren(ctx: AudioContextLike, volume: number): OscillatorLike {
  const t = ctx.currentTime;
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'square';
  osc.frequency.setValueAtTime(400, t);
  osc.frequency.linearRampToValueAtTime(800, t + 0.5);
  osc.frequency.linearRampToValueAtTime(400, t + 1.0);
  osc.frequency.linearRampToValueAtTime(800, t + 1.5);
  osc.frequency.linearRampToValueAtTime(400, t + 2.0);
  gain.gain.setValueAtTime(0.5 * volume, t);
  gain.gain.exponentialRampToValueAtTime(0.01 * volume, t + SIREN_SECONDS);
  wire(ctx, osc, gain);
  osc.start(t);
  osc.stop(t + SIREN_SECONDS);
  return osc;
}

function beep(ctx: AudioContextLike, volume: number): OscillatorLike {
  const t = ctx.currentTime;
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  osc.frequency.setValueAtTime(1000, t);
  gain.gain.setValueAtTime(volume, t);
  gain.gain.setValueAtTime(0, t + 0.1);
  gain.gain.setValueAtTime(volume, t + 0.2);
  gain.gain.setValueAtTime(0, t + 0.3);
  gain.gain.setValueAtTime(volume, t + 0.4);
  gain.gain.exponentialRampToValueAtTime(0.01 * volume, t + BEEP_SECONDS);
  wire(ctx, osc, gain);
  osc.start(t);
  osc.stop(t + BEEP_SECONDS);
  return osc;
}

export interface AlarmSoundPlayer {
  /** Plays `sound`; throws when the platform cannot make the context or the nodes. */
  play(sound: AlarmSound, volume: number): void;
  /** The alarm stopped: the context is suspended and kept for the next sound. */
  quiet(): void;
  /** Closes the context (its service ended); the next sound makes a new one. */
  close(): void;
}

/**
 * One audio context for every sound of one alarm service: made at the first sound, resumed
 * before each sound, suspended when the alarm stops and closed with the service. A fresh
 * context per sound made outside a user gesture may stay suspended for good, so repeats of a
 * latched alarm went silent and their contexts were never closed; one context, once allowed
 * to run, keeps sounding. Nor does a flood acknowledged and raised again make a new one: a
 * context is heavy in the engine (its render thread, its output, its buffers) and a closed
 * one is given back only when the collector gets round to it, so a context per alarm grew the
 * page with every alarm raised again. A suspended context holds its clock, so a sound
 * scheduled before the resume completes plays from its start once the context runs.
 */
export function createSoundPlayer(factory: AudioContextFactory): AlarmSoundPlayer {
  let ctx: AudioContextLike | null = null;
  return {
    play(sound, volume) {
      if (sound === 'off') return;
      if (!ctx) {
        ctx = factory();
      }
      ctx.resume?.().catch(() => {});
      if (sound === 'siren') siren(ctx, volume);
      else beep(ctx, volume);
    },
    quiet() {
      ctx?.suspend?.().catch(() => {});
    },
    close() {
      const c = ctx;
      ctx = null;
      c?.close?.().catch(() => {});
    },
  };
}
