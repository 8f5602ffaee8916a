// The self-updater end to end: the real executable, copied to a folder of its own, in a real
// window under Xvfb through WebKitWebDriver, against the update server stand-in
// (tests/fakes/updates) on 127.0.0.1:443 under the download host's name. Inside the private
// network and mount namespaces of tests/run.d/43-update-window.sh only: this test binds an
// /etc/hosts naming the host 127.0.0.1 and a CA bundle holding the test's authority over the
// system's, which libcurl and the web view both read.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, it } from 'node:test';

import { applicationPid, endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';

const { QB_BINARY: binary, QB_UPDATER_KEY_DIR: keyDir, QB_DOWNLOAD_HOST: host, QB_UPDATE_NAMESPACE, QB_UPDATE_ADDRESS: address } = process.env;
if (!binary || !keyDir || !host || !address) throw new Error('QB_BINARY, QB_UPDATER_KEY_DIR, QB_DOWNLOAD_HOST and QB_UPDATE_ADDRESS must be set');
// The mounts below would change this machine's own name lookup and trust outside a namespace.
if (QB_UPDATE_NAMESPACE !== '1') throw new Error('run through tests/run.d/43-update-window.sh, inside its namespaces');

const top = process.cwd();
const target = `linux-${process.arch === 'x64' ? 'x86_64' : process.arch === 'arm64' ? 'aarch64' : process.arch}`;
const work = mkdtempSync(join(tmpdir(), 'qb-update-window-'));

// The stand-in, with the control channel of its main.ts.
function startFake() {
  const proc = spawn(
    'node',
    ['--import', `file://${top}/node_modules/tsx/dist/loader.mjs`, `${top}/tests/fakes/updates/main.ts`,
      '--host', address, '--port', '443', '--name', host, '--secret-key', join(keyDir, 'minisign.key'), '--public-key', join(keyDir, 'minisign.pub')],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const lines = createInterface({ input: proc.stdout });
  const waiting = [];
  lines.on('line', (l) => waiting.shift()?.(JSON.parse(l)));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  return {
    proc,
    hello: next(),
    call(msg) {
      const answer = next();
      proc.stdin.write(`${JSON.stringify(msg)}\n`);
      return answer;
    },
    stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      return new Promise((r) => (proc.exitCode !== null || proc.signalCode !== null ? r() : proc.once('exit', r)));
    },
  };
}

let fake;
before(async () => {
  fake = startFake();
  const hello = await fake.hello;
  const hosts = join(work, 'hosts');
  writeFileSync(hosts, `127.0.0.1 localhost\n${address} ${host}\n::1 localhost\n`);
  const bundle = join(work, 'ca-certificates.crt');
  copyFileSync(hello.ca, bundle);
  execFileSync('mount', ['--bind', hosts, '/etc/hosts']);
  execFileSync('mount', ['--bind', bundle, '/etc/ssl/certs/ca-certificates.crt']);
});
after(async () => {
  await fake?.stop();
  rmSync(work, { recursive: true, force: true });
});

// The newer "program": a script that writes the arguments it was started with.
function newerProgram(marker) {
  const file = join(work, 'newer');
  writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n`);
  return file;
}

// A fresh copy of the executable in a folder of its own, started through the driver.
async function withCopy(body) {
  const dir = mkdtempSync(join(work, 'app-'));
  const app = join(dir, 'quaybright');
  copyFileSync(binary, app);
  chmodSync(app, 0o755);
  const home = mkdtempSync(join(work, 'home-'));
  let driver;
  let session;
  try {
    ({ driver, session } = await openWindow({ binary: app, home }));
    await body({ session, app, driver });
  } finally {
    await endRun({ driver, session, binary: app });
    await removeHome(home);
  }
}

const CALL = `
  const [name, args, done] = arguments;
  window.__QB_IPC__.invoke(name, args).then((ok) => done({ ok }), (err) => done({ err: String(err && err.message || err) }));`;

const DOWNLOAD_AND_INSTALL = `
  const done = arguments[arguments.length - 1];
  const ipc = window.__QB_IPC__;
  const events = [];
  ipc.listen('updater://download', (e) => events.push(e.payload)).then((id) =>
    ipc.invoke('plugin:updater|download_and_install', {}).then(
      (ok) => done({ ok, events }),
      (err) => done({ err: String(err && err.message || err), events })));`;

describe('updates in the window', () => {
  it('refuses a release signed with another key and replaces nothing', async () => {
    const marker = join(work, 'bad-marker');
    await fake.call({ publish: { name: 'bad', version: '1.0.120', key: 'wrong', payload: newerProgram(marker), latest: true } });
    await withCopy(async ({ session, app }) => {
      const before = readFileSync(app);
      const check = await session.execAsync(CALL, ['plugin:updater|check', {}]);
      assert.equal(check.ok?.version, '1.0.120', JSON.stringify(check));
      const got = await session.execAsync(DOWNLOAD_AND_INSTALL);
      assert.match(got.err ?? '', /another key/, JSON.stringify(got));
      assert.ok(readFileSync(app).equals(before), 'the executable is unchanged');
    });
    assert.equal(existsSync(marker), false);
  });

  it('stops an unsafe version, then installs the signed update and restarts into it', async () => {
    const marker = join(work, 'marker');
    const program = newerProgram(marker);
    const size = readFileSync(program).length;
    await fake.call({ publish: { name: 'good', version: '1.0.120', minSupportedVersion: '1.0.120', payload: program, latest: true } });
    await withCopy(async ({ session, app, driver }) => {
      // Found now: once the file is replaced, the running process's executable is "(deleted)".
      const pid = applicationPid(driver, app);
      assert.ok(pid, 'the application runs');
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').slice(1, -1);
      assert.ok(args.includes('--automation'), JSON.stringify(args));
      const dialog = await waitFor(
        () => session.exec('const d = document.querySelector("[role=alertdialog]"); return d && d.textContent;'),
        undefined,
        'the update-required dialog',
      );
      assert.match(dialog, /Update required/);
      assert.match(dialog, /You are running v1\.0\.119 — v1\.0\.120 or newer is required\./);

      const check = await session.execAsync(CALL, ['plugin:updater|check', {}]);
      assert.equal(check.ok?.version, '1.0.120', JSON.stringify(check));
      const got = await session.execAsync(DOWNLOAD_AND_INSTALL);
      assert.equal(got.ok, null, JSON.stringify(got));
      assert.deepEqual(got.events[0], { event: 'Started', data: { contentLength: size } });
      const progress = got.events.filter((e) => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0);
      assert.equal(progress, size);
      assert.equal(readFileSync(app, 'utf8'), readFileSync(program, 'utf8'), 'the copy was replaced');

      // The restart runs the new file with the same arguments; the window goes with the old process.
      void session.execAsync(CALL, ['plugin:process|restart', {}]).catch(() => {});
      const written = await waitFor(() => existsSync(marker) && readFileSync(marker, 'utf8'), undefined, 'the new program');
      assert.equal(written, args.map((a) => `${a}\n`).join(''));
    });
  });
});
