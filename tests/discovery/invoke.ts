// Runs one native command through the built qb-invoke and reports how it ended and how
// long it took. The process is killed by its pid if it outlives its limit.
import { spawn } from 'node:child_process';

export const QB_INVOKE = process.env.QB_INVOKE ?? '';

export interface Invoked {
  ok: boolean;
  /** The JSON result, or the error sentence. */
  value: unknown;
  ms: number;
}

export function invoke(command: string, args: Record<string, unknown> = {}, limitMs = 25000): Promise<Invoked> {
  if (!QB_INVOKE) return Promise.reject(new Error('QB_INVOKE must name the built qb-invoke'));
  const t0 = performance.now();
  return new Promise((resolve, reject) => {
    const child = spawn(QB_INVOKE, [command, JSON.stringify(args)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => child.kill('SIGKILL'), limitMs);
    child.stdout.setEncoding('utf8').on('data', (c: string) => (out += c));
    child.stderr.setEncoding('utf8').on('data', (c: string) => (err += c));
    child.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      const ms = performance.now() - t0;
      if (signal) return reject(new Error(`${command} did not end within ${limitMs} ms (${signal}); stderr: ${err}`));
      const last = out.trim().split('\n').at(-1) ?? '';
      if (code === 0) resolve({ ok: true, value: JSON.parse(last), ms });
      else resolve({ ok: false, value: last || err.trim(), ms });
    });
  });
}
