// The real web-hook receiver for the end-to-end page tests: qb-invoke serving web hooks
// on 127.0.0.1:3030, each event it emits handed to `onEvent` as the shell would deliver
// it. `ready` settles once the receiver says it listens (or rejects when it ends first or
// stays silent for 10 s); `child` is there at once so a test's clean-up can end it even
// when start-up failed.
import { spawn, type ChildProcess } from 'node:child_process';
import { createInterface } from 'node:readline';

export interface StartedReceiver {
  child: ChildProcess;
  ready: Promise<void>;
}

export function startWebhookReceiver(
  qbInvoke: string,
  onEvent: (event: string, payload: unknown) => void,
): StartedReceiver {
  const child = spawn(qbInvoke, ['--webhooks', '127.0.0.1:3030'], { stdio: ['ignore', 'pipe', 'pipe'] });
  createInterface({ input: child.stdout! }).on('line', (line) => {
    const { event, payload } = JSON.parse(line) as { event: string; payload: unknown };
    onEvent(event, payload);
  });
  const ready = new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the receiver did not start')), 10_000);
    createInterface({ input: child.stderr! }).on('line', (line) => {
      if (line.includes('listening on 127.0.0.1:3030')) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on('exit', (code) => reject(new Error(`the receiver ended (${code})`)));
  });
  return { child, ready };
}
