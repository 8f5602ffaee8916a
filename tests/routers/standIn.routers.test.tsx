// The router stand-in ends with the process that started it, even when that process is
// killed before it can stop the stand-in itself: a stand-in left behind keeps its address's
// SSH port and its namespace after the suite that started it has ended.
import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { WAIT_LIMIT_MS } from '../limits';

const PORT = 2299;

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

describe('the router stand-in', () => {
  it('ends when the process that started it is killed', async () => {
    const starter = spawn(
      process.execPath,
      [
        '--import',
        'tsx',
        '-e',
        `import { startRouterStandIn } from ${JSON.stringify(join(process.cwd(), 'tests/fakes/router/standIn.ts'))};
         const s = await startRouterStandIn({ address: '127.0.0.1', port: ${PORT}, password: 'pw' });
         console.log('up ' + s.root);
         setInterval(() => {}, 1000);`,
      ],
      { stdio: ['ignore', 'pipe', 'inherit'] },
    );
    const exited = new Promise((r) => starter.once('exit', r));
    let root = '';
    try {
      await new Promise<void>((resolve, reject) => {
        starter.stdout.on('data', (d: Buffer) => {
          const m = /up (\S+)/.exec(d.toString());
          if (m) {
            root = m[1];
            resolve();
          }
        });
        starter.once('exit', (code) => reject(new Error(`the starter ended first (${code})`)));
      });
      expect(await accepts(PORT)).toBe(true);
    } finally {
      starter.kill('SIGKILL');
      await exited;
    }
    await expect.poll(() => accepts(PORT), { timeout: WAIT_LIMIT_MS, interval: 100 }).toBe(false);
    if (root) rmSync(dirname(root), { recursive: true, force: true });
  });
});
