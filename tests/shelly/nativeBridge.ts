// The page's native bridge for these tests: a fake shell IPC whose `lan_http_request` runs
// the real command through qb-invoke, so every device request the page makes passes the
// native guard and libcurl exactly as in the application.
import { spawn } from 'node:child_process';

import { FakeShellIpc } from '../../web/shell/testing/fakeShellIpc';

export const QB_INVOKE = process.env.QB_INVOKE ?? '';

/** Runs one native command headless; resolves with its JSON result, rejects with its sentence. */
export function runNative(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (!QB_INVOKE) return Promise.reject(new Error('QB_INVOKE must name the built qb-invoke'));
  return new Promise((resolve, reject) => {
    const child = spawn(QB_INVOKE, [command, JSON.stringify(args)], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (c: string) => (out += c));
    child.stderr.setEncoding('utf8').on('data', (c: string) => (err += c));
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code === 0) resolve(JSON.parse(out.trim().split('\n').at(-1) ?? 'null'));
      // The shell rejects with the command's sentence, a string.
      else reject((out || err).trim());
    });
  });
}

export function nativeIpc(): FakeShellIpc {
  return new FakeShellIpc().handle('lan_http_request', (args) => runNative('lan_http_request', args));
}
