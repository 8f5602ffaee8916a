// "Set up alerts for this sensor": waits for a sleeping sensor to wake (its button pressed),
// then writes its alert destinations and checks what it kept (shellyProvisioning.ts).

import { useEffect, useRef, useState } from 'react';

import { catchSleepingSensor, WAKE_TEXTS, type AlertSetupResult } from '../shellyProvisioning';
import type { SensorHook } from '../shellyProvisionModel';
import { shellyRpcAt } from '../shellyRpc';
import { devicesEnvironment } from '../../devicesEnvironment';

export interface SensorAlertSetupProps {
  shellyDeviceId: string;
  localIp?: string | null;
  desired: readonly SensorHook[];
  /** The vessel's device password, for the sensor's calls. */
  password: string;
  onDone?(result: AlertSetupResult | null): void;
}

export function SensorAlertSetup({ shellyDeviceId, localIp, desired, password, onDone }: SensorAlertSetupProps) {
  const [running, setRunning] = useState(false);
  const [line, setLine] = useState('');
  const [result, setResult] = useState<string>('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  async function start(): Promise<void> {
    const env = devicesEnvironment().shellyWizard;
    setRunning(true);
    setResult('');
    setLine(WAKE_TEXTS.press);
    try {
      const r = await catchSleepingSensor(
        { shellyId: shellyDeviceId, localIp, desired },
        { ...env.wake, rpcAt: (host) => shellyRpcAt(host, password) },
        (t) => live.current && setLine(t),
      );
      if (!live.current) return;
      setResult(r ? `${r.ok ? '✅ ' : '⚠️ '}${r.detail}` : WAKE_TEXTS.notFound);
      onDone?.(r);
    } catch (e) {
      if (live.current) setResult(`⚠️ ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      if (live.current) setRunning(false);
    }
  }

  return (
    <div className="sensor-alert-setup">
      <button type="button" className="btn-primary" disabled={running} onClick={() => void start()}>
        {running ? WAKE_TEXTS.waiting : WAKE_TEXTS.button}
      </button>
      {running && line && <p className="note">{line}</p>}
      {result && <p className="note">{result}</p>}
    </div>
  );
}
