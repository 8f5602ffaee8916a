// The hooks of the LoRaWAN sensor list: the vessel's sensors from the cloud, one sensor's
// live reading document, and a shore-power outlet's relay with its queued command. Timers
// run on the environment's clock; nothing reaches state after unmount.

import { useCallback, useEffect, useRef, useState } from 'react';

import type { DocksFailure } from '../../core/cloud/docksApi';
import { readLoraList, readLoraRelay, relayOfAnswer, switchLoraRelay, type LoraListState } from './loraApi';
import { relayRefusal } from './loraErrors';
import { loraLiveDocPath, NO_LIVE_READING, parseLoraLive, relayCommandWaiting, type LoraLiveReading, type RelayState } from './loraModel';
import { devicesEnvironment } from '../devicesEnvironment';

/** While a command waits for the outlet, its state is read this often. */
export const RELAY_REREAD_MS = 60_000;

export interface UseLoraSensorsResult {
  list: LoraListState;
  /** Reads the list again, keeping what is shown until the answer comes. */
  reload(): void;
}

export function useLoraSensors(vid: string, enabled: boolean): UseLoraSensorsResult {
  const [list, setList] = useState<LoraListState>({ state: 'loading' });
  const [generation, setGeneration] = useState(0);
  const shownVid = useRef(vid);

  useEffect(() => {
    if (shownVid.current !== vid) {
      shownVid.current = vid;
      setList({ state: 'loading' });
    }
    if (!enabled || !vid) return undefined;
    let alive = true;
    void readLoraList(vid).then((next) => {
      if (alive) setList(next);
    });
    return () => {
      alive = false;
    };
  }, [vid, enabled, generation]);

  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  return { list, reload };
}

/** The live reading of one sensor, from the vessel's document of it. */
export function useLoraLive(vid: string, devEui: string): LoraLiveReading {
  const [live, setLive] = useState<LoraLiveReading>(NO_LIVE_READING);
  useEffect(() => {
    setLive(NO_LIVE_READING);
    if (!vid || !devEui) return undefined;
    return devicesEnvironment().lora.subscribeLive(loraLiveDocPath(vid, devEui), (doc) => setLive(parseLoraLive(doc)));
  }, [vid, devEui]);
  return live;
}

export interface UseLoraRelayResult {
  relay: RelayState | null;
  /** The clock's time at the last change, for the effective state. */
  now: number;
  busy: boolean;
  error: string;
  switchTo(on: boolean): Promise<void>;
}

/**
 * A relay as the list first showed it, read again at once when the live switch output
 * changes and every minute while a command waits; `onGone` is called when the cloud no
 * longer has the sensor.
 */
export function useLoraRelay(
  vid: string,
  devEui: string,
  listed: RelayState | null,
  liveSwitchOn: boolean | null,
  onGone: () => void,
): UseLoraRelayResult {
  const env = devicesEnvironment().lora;
  const [relay, setRelay] = useState<RelayState | null>(listed);
  const [now, setNow] = useState(() => env.clock.now());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    setRelay(listed);
    setNow(devicesEnvironment().lora.clock.now());
  }, [listed]);

  const reread = useCallback(async () => {
    const answer = await readLoraRelay(vid, devEui);
    if (!alive.current) return;
    setNow(devicesEnvironment().lora.clock.now());
    if (answer.ok) setRelay(relayOfAnswer(answer));
  }, [vid, devEui]);

  // The outlet reported a new switch output: the command it answered has news.
  const lastLive = useRef(liveSwitchOn);
  useEffect(() => {
    if (lastLive.current === liveSwitchOn) return;
    lastLive.current = liveSwitchOn;
    void reread();
  }, [liveSwitchOn, reread]);

  const waiting = relayCommandWaiting(relay, now);
  const expiresAt = relay?.command?.expiresAt ?? 0;
  useEffect(() => {
    if (!waiting) return undefined;
    const clock = devicesEnvironment().lora.clock;
    const timers = [clock.setTimeout(() => void reread(), RELAY_REREAD_MS)];
    // The command turns "expired" at its expiry even without an answer.
    const untilExpiry = expiresAt - clock.now();
    if (untilExpiry < RELAY_REREAD_MS) timers.push(clock.setTimeout(() => setNow(clock.now()), Math.max(0, untilExpiry)));
    return () => timers.forEach((t) => clock.clearTimeout(t));
  }, [waiting, relay, expiresAt, reread]);

  const switchTo = useCallback(
    async (on: boolean) => {
      setBusy(true);
      setError('');
      const answer = await switchLoraRelay(vid, devEui, on);
      if (!alive.current) return;
      setBusy(false);
      setNow(devicesEnvironment().lora.clock.now());
      if (answer.ok) {
        setRelay(relayOfAnswer(answer));
        return;
      }
      const refusal = relayRefusal(answer as DocksFailure);
      setError(refusal.text);
      if (refusal.reload) onGone();
    },
    [vid, devEui, onGone],
  );

  return { relay, now, busy, error, switchTo };
}
