// One native command through the built qb-invoke (tests/support/nativeTool.ts), with how it
// ended and how long it took: discovery's answers are judged on their timing as well.
import { runNative } from '../support/nativeTool';

export { QB_INVOKE, stopNativeProcesses } from '../support/nativeTool';

export interface Invoked {
  ok: boolean;
  /** The JSON result, or the error sentence. */
  value: unknown;
  ms: number;
}

export async function invoke(command: string, args: Record<string, unknown> = {}): Promise<Invoked> {
  const t0 = performance.now();
  try {
    const value = await runNative(command, args);
    return { ok: true, value, ms: performance.now() - t0 };
  } catch (sentence) {
    return { ok: false, value: sentence, ms: performance.now() - t0 };
  }
}
