// A valve's event log and hourly usage: kept in storage per valve, merged with the cloud's
// month documents (so another device's record shows here too), and rolled up to the cloud
// 10 s after the last change.

import { useCallback, useEffect, useRef, useState } from 'react';

import { cloudWrite, isCloudWriteError } from '../core/cloud/cloudClient';
import { cloudGetDoc } from '../core/cloud/cloudRead';
import type { TimerHandle } from '../core/base/clock';
import { announceSettingsUpdated } from '../core/base/windowEvents';
import { getWebStorage } from '../core/base/webStorage';
import { appendEventLog, readEventLog, writeEventLog, type EventLogEntry } from './eventLog';
import {
  addUsage as addToHistory,
  historyDocPath,
  loadUsageHistory,
  mergeEvents,
  mergeUsage,
  readHistoryDoc,
  rollupBodies,
  rollupMonths,
  saveUsageHistory,
  type UsageHistory,
} from './usageHistory';
import { VALVE_KEYS, VALVE_TEXT, type LogType } from './valveConstants';
import { valveEnvironment } from './valveEnvironment';

export const ROLLUP_DEBOUNCE_MS = 10_000;
export const ROLLUP_PATH = '/api/history/rollup';
export const ROLLUP_RESET_PATH = '/api/history/rollup/reset';

const rollupTimers = new Map<string, TimerHandle>();

/** Sends the valve's last two months to the cloud, 10 s after the last change. */
export function scheduleRollup(valveKey: string): void {
  const env = valveEnvironment();
  const vid = env.activeVid();
  if (!vid || env.isDemoVessel()) return;
  const id = `${vid}\n${valveKey}`;
  const previous = rollupTimers.get(id);
  if (previous !== undefined) env.clock.clearTimeout(previous);
  rollupTimers.set(
    id,
    env.clock.setTimeout(() => {
      rollupTimers.delete(id);
      void sendRollup(vid, valveKey);
    }, ROLLUP_DEBOUNCE_MS),
  );
}

export async function sendRollup(vid: string, valveKey: string): Promise<void> {
  const env = valveEnvironment();
  const storage = getWebStorage();
  const bodies = rollupBodies(vid, valveKey, loadUsageHistory(valveKey, storage), readEventLog(valveKey, storage), env.clock.now());
  for (const body of bodies) {
    try {
      await cloudWrite(ROLLUP_PATH, body, 'PUT', env.cloudOptions());
    } catch {
      // The next change schedules another roll-up.
    }
  }
}

export type ResetResult = { ok: true; cloudDocsDeleted: number } | { ok: false; cloudDocsDeleted: 0; error: string; code?: string };

/** Removes the valve's usage history here and, when signed in, its cloud documents. */
export async function resetUsageHistory(valveKey: string): Promise<ResetResult> {
  const env = valveEnvironment();
  const storage = getWebStorage();
  try {
    storage.removeItem(VALVE_KEYS.usageHistory + valveKey);
  } catch {
    // Nothing stored.
  }
  announceSettingsUpdated();
  if (!(await env.isSignedIn())) return { ok: true, cloudDocsDeleted: 0 };
  try {
    const answer = await cloudWrite<{ cloudDocsDeleted?: unknown }>(
      ROLLUP_RESET_PATH,
      { vid: env.activeVid(), deviceId: valveKey },
      'POST',
      env.cloudOptions(),
    );
    const n = Number(answer?.cloudDocsDeleted);
    return { ok: true, cloudDocsDeleted: Number.isFinite(n) ? n : 0 };
  } catch (e) {
    return {
      ok: false,
      cloudDocsDeleted: 0,
      error: e instanceof Error ? e.message : String(e),
      code: isCloudWriteError(e) ? e.code : undefined,
    };
  }
}

export interface UseValveHistoryResult {
  usageHistory: UsageHistory;
  setUsageHistory(next: UsageHistory): void;
  logs: EventLogEntry[];
  setLogs(next: EventLogEntry[]): void;
  addLog(type: LogType, message: string): void;
  addUsage(litres: number, at: number): void;
}

function initialLog(valveKey: string, now: number): EventLogEntry[] {
  const stored = readEventLog(valveKey);
  if (stored.length > 0) return stored;
  return appendEventLog(valveKey, { ts: now, type: 'info', message: VALVE_TEXT.logInitialized });
}

export function useValveHistory(valveKey: string): UseValveHistoryResult {
  const [usageHistory, setHistoryState] = useState<UsageHistory>(() => loadUsageHistory(valveKey, getWebStorage()));
  const [logs, setLogsState] = useState<EventLogEntry[]>(() => initialLog(valveKey, valveEnvironment().clock.now()));
  const keyRef = useRef(valveKey);
  keyRef.current = valveKey;

  const setUsageHistory = useCallback((next: UsageHistory) => {
    saveUsageHistory(keyRef.current, next, getWebStorage());
    setHistoryState(next);
    scheduleRollup(keyRef.current);
  }, []);

  const setLogs = useCallback((next: EventLogEntry[]) => {
    writeEventLog(keyRef.current, next);
    setLogsState(next.slice(0, 50));
    scheduleRollup(keyRef.current);
  }, []);

  const addLog = useCallback((type: LogType, message: string) => {
    const next = appendEventLog(keyRef.current, { ts: valveEnvironment().clock.now(), type, message });
    setLogsState(next);
    scheduleRollup(keyRef.current);
  }, []);

  const addUsage = useCallback((litres: number, at: number) => {
    const storage = getWebStorage();
    const next = addToHistory(loadUsageHistory(keyRef.current, storage), at, litres);
    saveUsageHistory(keyRef.current, next, storage);
    setHistoryState(next);
    scheduleRollup(keyRef.current);
  }, []);

  // The cloud's copies of the previous and the current month, merged in once per valve.
  useEffect(() => {
    let cancelled = false;
    const env = valveEnvironment();
    void (async () => {
      if (!(await env.isSignedIn()) || cancelled) return;
      const vid = env.activeVid();
      if (!vid) return;
      let usage: UsageHistory = {};
      let events: EventLogEntry[] = [];
      for (const month of rollupMonths(env.clock.now())) {
        try {
          const snap = await cloudGetDoc(historyDocPath(vid, valveKey, month), env.cloudOptions());
          const m = readHistoryDoc(snap.data() as Record<string, unknown> | undefined);
          usage = { ...usage, ...m.usage };
          events = [...events, ...m.events];
        } catch {
          // A month that cannot be read is skipped.
        }
      }
      if (cancelled) return;
      const storage = getWebStorage();
      const local = loadUsageHistory(valveKey, storage);
      const merged = mergeUsage(local, usage);
      const changed = JSON.stringify(merged) !== JSON.stringify(local);
      if (changed) {
        saveUsageHistory(valveKey, merged, storage);
        setHistoryState(merged);
      }
      const log = readEventLog(valveKey, storage);
      const mergedLog = mergeEvents(log, events);
      if (mergedLog.length !== log.length || mergedLog.some((e, i) => e !== log[i])) {
        writeEventLog(valveKey, mergedLog, storage);
        setLogsState(mergedLog);
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [valveKey]);

  return { usageHistory, setUsageHistory, logs, setLogs, addLog, addUsage };
}
