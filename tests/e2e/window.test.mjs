// The real executable in a real window under Xvfb, driven through WebKitWebDriver: the
// window, the embedded page, the bridge, the capability and the origin pin, in one session.
// Run by tests/run.d/40-e2e-window.sh (in a private network namespace, under xvfb-run);
// QB_BINARY names the executable.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  applicationPid as appPidOf, endRun, installRecordingHandler, isRunning, openWindow, recordedOpens, removeHome, waitFor,
} from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the quaybright executable');

// Runs one bridge call in the page and answers {ok} or {err} with the rejection as given.
const INVOKE = `
  const [cmd, args, done] = arguments;
  window.__QB_IPC__.invoke(cmd, args).then(
    (ok) => done({ ok }),
    (err) => done({ err, type: typeof err }));`;

let driver;
let session;
let home;
let local; // a plain-HTTP server on loopback that nothing may reach
const localHits = [];

const applicationPid = () => appPidOf(driver, binary);

const opened = () => recordedOpens(home);

async function invoke(cmd, args = {}) {
  return session.execAsync(INVOKE, [cmd, args]);
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-e2e-'));
  local = createServer((req, res) => {
    localHits.push(req.url);
    res.end('reached');
  });
  await new Promise((r) => local.listen(0, '127.0.0.1', r));
  installRecordingHandler(home);
  // The page's web storage and the desktop's settings come from a home of this run's own.
  ({ driver, session } = await openWindow({ binary, home }));
});

after(async () => {
  await endRun({ driver, session, binary });
  await new Promise((r) => local?.close(r));
  if (home) await removeHome(home);
});

describe('the window', () => {
  it('is the one window "Quaybright", 800 by 600', async () => {
    assert.equal(await session.title(), 'Quaybright');
    const rect = await session.rect();
    assert.deepEqual([rect.width, rect.height], [800, 600]);
    assert.equal((await session.handles()).length, 1);
  });

  it('shows the embedded page through the qb scheme, with the bridge in place', async () => {
    const href = await session.exec('return document.location.href');
    assert.match(href, /^qb:\/\/localhost\//);
    await session.find('#root');
    // The page's module script ran from the scheme and mounted the application.
    await waitFor(() => session.exec('return document.getElementById("root").childElementCount > 0'), undefined, 'the page to mount');
    // A secure scheme: Web Crypto is there as on https.
    assert.equal(await session.exec('return window.isSecureContext && typeof crypto.subtle.digest'), 'function');
    const globals = await session.exec('return [window.__QB_SHELL__, typeof window.__QB_IPC__.invoke, window.__QB_IPC__.os.arch]');
    assert.equal(globals[0], true);
    assert.equal(globals[1], 'function');
    assert.ok(typeof globals[2] === 'string' && globals[2].length > 0);
  });

  it('runs no inline script the page did not ship', async () => {
    const ran = await session.execAsync(`
      const done = arguments[0];
      const s = document.createElement('script');
      s.textContent = 'window.__qbInjected = true';
      document.body.appendChild(s);
      setTimeout(() => done(window.__qbInjected === true), 100);`);
    assert.equal(ran, false);
  });

  it('applies the styles a library adds while the page runs, as elements and as attributes', async () => {
    const colours = await session.execAsync(`
      const done = arguments[0];
      const style = document.createElement('style');
      style.textContent = '#qb-e2e-by-element { color: rgb(1, 2, 3); }';
      document.head.appendChild(style);
      const a = document.createElement('div');
      a.id = 'qb-e2e-by-element';
      const b = document.createElement('div');
      b.setAttribute('style', 'color: rgb(4, 5, 6)');
      const c = document.createElement('div');
      c.innerHTML = '<span style="color: rgb(7, 8, 9)">x</span>';
      document.body.append(a, b, c);
      setTimeout(() => done([a, b, c.firstChild].map((e) => getComputedStyle(e).color)), 100);`);
    assert.deepEqual(colours, ['rgb(1, 2, 3)', 'rgb(4, 5, 6)', 'rgb(7, 8, 9)']);
  });
});

describe('the bridge', () => {
  it('answers a native command from the table', async () => {
    const r = await invoke('local_ipv4s');
    assert.ok(Array.isArray(r.ok), JSON.stringify(r));
  });

  it('answers the hub service record of a computer that does not manage the service', async () => {
    const r = await invoke('hub_service_status');
    // The key order as the page sees it (WebDriver's own answer does not keep it).
    const keys = await session.execAsync(`
      const done = arguments[0];
      window.__QB_IPC__.invoke('hub_service_status', {}).then((ok) => done(Object.keys(ok)), (err) => done(String(err)));`);
    assert.deepEqual(keys, [
      'supported', 'installed', 'running', 'auto_start', 'auto_start_note', 'auto_start_off_blocked', 'start_blocked', 'detail',
    ], JSON.stringify(r));
    assert.deepEqual({ ...r.ok, detail: undefined }, {
      supported: false, installed: false, running: false, auto_start: false,
      auto_start_note: '', auto_start_off_blocked: '', start_blocked: '', detail: undefined,
    });
    assert.match(r.ok.detail, /macOS/);
    const start = await invoke('hub_service_start');
    assert.deepEqual(start, { err: 'The hub’s background service can only be managed on macOS.', type: 'string' });
  });

  it('rejects unknown and partial command names with the sentence as a string', async () => {
    for (const cmd of ['no_such_command', 'subnet_scan', 'LOCAL_IPV4S']) {
      const r = await invoke(cmd);
      assert.deepEqual(r, { err: `Command ${cmd} not found`, type: 'string' }, cmd);
    }
  });

  it('rejects bad arguments before the command runs', async () => {
    const r = await invoke('plugin:shell|open', { url: 42 });
    assert.equal(r.type, 'string');
    assert.match(r.err, /url/);
  });

  it('refuses a message that does not come from its own start-up script', async () => {
    // A frame sees the message handler too, but not the bridge's token.
    const r = await session.execAsync(`
      const done = arguments[0];
      const f = document.createElement('iframe');
      f.srcdoc = '<p>frame</p>';
      f.onload = () => f.contentWindow.webkit.messageHandlers.qb
        .postMessage(JSON.stringify({ cmd: 'local_ipv4s', args: {} }))
        .then((t) => done({ resolved: String(t) }), (e) => done(JSON.parse(e.message)));
      document.body.appendChild(f);`);
    assert.deepEqual(r, { err: 'Only the Quaybright page itself may call the native side.' });
  });

  it('refuses a token-less message nested 100,000 deep from a frame, and lives', async () => {
    const r = await session.execAsync(`
      const done = arguments[0];
      const f = document.createElement('iframe');
      f.srcdoc = '<p>frame</p>';
      const deep = '{"cmd":"local_ipv4s","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}';
      f.onload = () => f.contentWindow.webkit.messageHandlers.qb
        .postMessage(deep)
        .then((t) => done({ resolved: String(t) }), (e) => done(JSON.parse(e.message)));
      document.body.appendChild(f);`);
    assert.deepEqual(r, { err: 'Only the Quaybright page itself may call the native side.' });
    assert.ok(isRunning(applicationPid()), 'the application lives');
    assert.ok(Array.isArray((await invoke('local_ipv4s')).ok), 'and still answers');
  });

  it('says a text with a lone surrogate could not be read, instead of refusing the caller', async () => {
    // A name cut by slice() in the middle of an emoji: JSON.stringify writes the lone half.
    // It is made in the page: on its way through the driver it could be mended.
    const r = await session.execAsync(`
      const done = arguments[0];
      const name = 'Sea \\ud83c\\udf0a'.slice(0, 5);
      window.__QB_IPC__.invoke('lan_http_request', { url: 'http://127.0.0.1:9/', headers: { 'X-Name': name } })
        .then((ok) => done({ ok }), (err) => done({ err, type: typeof err }));`);
    assert.deepEqual(r, {
      err: 'The text of this call could not be read: it holds a broken character (half of a UTF-16 pair).',
      type: 'string',
    });
  });

  it('delivers events to listeners in the order they were emitted, until unlisten', async () => {
    const seen = await session.execAsync(`
      const done = arguments[0];
      const ipc = window.__QB_IPC__;
      const got = [];
      ipc.listen('qb-e2e/tick', (e) => got.push([e.event, e.payload.n, typeof e.id])).then(async (id) => {
        for (let n = 1; n <= 5; n++) ipc.invoke('plugin:event|emit', { event: 'qb-e2e/tick', payload: { n } });
        await ipc.invoke('plugin:event|emit', { event: 'qb-e2e/other', payload: { n: 99 } });
        await new Promise((r) => setTimeout(r, 200));
        await ipc.unlisten('qb-e2e/tick', id);
        await ipc.invoke('plugin:event|emit', { event: 'qb-e2e/tick', payload: { n: 6 } });
        await new Promise((r) => setTimeout(r, 200));
        done(got);
      });`);
    assert.deepEqual(seen, [1, 2, 3, 4, 5].map((n) => ['qb-e2e/tick', n, 'number']));
  });

  it('answers a call only after the events emitted before its answer reached the page', async () => {
    // Forty events of 200 kB go to the page in slices of 256 kB, one slice at a time; each
    // call's answer must find its own event and every earlier one already delivered.
    const seen = await session.execAsync(`
      const done = arguments[0];
      const ipc = window.__QB_IPC__;
      const got = [];
      const big = 'x'.repeat(200000);
      ipc.listen('qb-e2e/bulk', (e) => got.push(e.payload.n)).then(async () => {
        const counts = await Promise.all(
          Array.from({ length: 40 }, (_, n) => ipc.invoke('plugin:event|emit', { event: 'qb-e2e/bulk', payload: { n, big } }).then(() => got.length)));
        done({ counts, got });
      });`);
    assert.deepEqual(seen.got, Array.from({ length: 40 }, (_, n) => n));
    seen.counts.forEach((count, n) => assert.ok(count >= n + 1, `the answer to emit ${n} came when ${count} events had arrived`));
  });

  it('drops the calls of a page that went before their answers came, and answers the next page', async () => {
    // A device that answers after 1.5 s; the page asks it, then reloads at once. The answer
    // comes for a page that is gone: the shell lets go of the call when the page goes and the
    // late answer touches nothing. The new page's calls are answered as before.
    const device = createServer((req, res) => setTimeout(() => res.end('late'), 1500));
    await new Promise((r) => device.listen(0, '127.0.0.1', r));
    try {
      const url = `http://127.0.0.1:${device.address().port}/slow`;
      await session.exec(
        `window.__qbOldPage = true;
         for (let i = 0; i < 5; i++) window.__QB_IPC__.invoke('lan_http_request', { url: arguments[0], method: 'GET', headers: null, body: null, timeoutMs: 5000 });
         setTimeout(() => location.reload(), 100);
         return true;`,
        [url],
      );
      await waitFor(async () => (await session.exec('return !!window.__QB_IPC__ && document.readyState === "complete" && !window.__qbOldPage').catch(() => false)), 120000, 'the page again');
      await new Promise((r) => setTimeout(r, 2500)); // the late answers have come and gone
      assert.deepEqual(await invoke('plugin:os|arch'), { ok: 'x86_64' });
      assert.deepEqual(await invoke('plugin:process|last_page_end'), { ok: null });
      assert.ok(isRunning(applicationPid()), 'the application lives');
    } finally {
      await new Promise((r) => device.close(r));
    }
  });
});

describe('the doors to the vessel LAN', () => {
  it('answers a plain-HTTP request to a loopback device through lan_http_request', async () => {
    const device = createServer((req, res) => {
      res.setHeader('Content-Type', 'application/json; charset=utf-8');
      res.setHeader('X-Device', 'fake');
      res.end(JSON.stringify({ method: req.method, url: req.url }));
    });
    await new Promise((r) => device.listen(0, '127.0.0.1', r));
    try {
      const url = `http://127.0.0.1:${device.address().port}/rpc/Shelly.GetStatus?x=1`;
      const r = await invoke('lan_http_request', { url, method: 'GET', headers: null, body: null, timeoutMs: 120_000 });
      assert.equal(r.ok?.status, 200, JSON.stringify(r));
      assert.deepEqual(JSON.parse(r.ok.body), { method: 'GET', url: '/rpc/Shelly.GetStatus?x=1' });
      const header = Object.entries(r.ok.headers).find(([k]) => k.toLowerCase() === 'x-device');
      assert.equal(header?.[1], 'fake');
    } finally {
      await new Promise((r) => device.close(r));
    }
  });

  it('turns a sensor report to the web-hook receiver into "flood-alarm" then "shelly-local-event"', async () => {
    // The setup step starts the receiver on port 3030 of every interface; inside this
    // namespace only loopback exists.
    await session.execAsync(`
      const done = arguments[0];
      const ipc = window.__QB_IPC__;
      window.__qbE2eGot = [];
      const record = (e) => window.__qbE2eGot.push([e.event, e.payload]);
      Promise.all([ipc.listen('flood-alarm', record), ipc.listen('shelly-local-event', record)]).then(() => done(true));`);
    let status = 0;
    await waitFor(async () => {
      try {
        const res = await fetch('http://127.0.0.1:3030/api/shelly?vid=v_abc123def&device=mgt_sh_x1&event=Flood.Detected&k=s3cret', { method: 'POST', body: 'ignored' });
        status = res.status;
        return (await res.text()) === 'OK';
      } catch {
        return false; // the receiver may still be binding
      }
    }, undefined, 'the web-hook receiver');
    assert.equal(status, 200);
    await waitFor(() => session.exec('return window.__qbE2eGot.length >= 2'), undefined, 'the two events');
    await new Promise((r) => setTimeout(r, 100)); // nothing further may follow
    assert.deepEqual(await session.exec('return window.__qbE2eGot'), [
      ['flood-alarm', { k: 's3cret', vid: 'v_abc123def' }],
      ['shelly-local-event', { device: 'mgt_sh_x1', event: 'Flood.Detected', ip: '127.0.0.1', k: 's3cret', vid: 'v_abc123def' }],
    ]);
  });
});

describe('the capability', () => {
  const refused = (name) => `The page may not call ${name} — the shell’s capability list does not allow it.`;

  it('refuses plug-in commands it does not list and answers the architecture', async () => {
    for (const name of ['plugin:os|hostname', 'plugin:os|platform', 'plugin:shell|execute', 'plugin:shell|spawn', 'plugin:nope|arch']) {
      assert.deepEqual(await invoke(name), { err: refused(name), type: 'string' }, name);
    }
    const arch = await invoke('plugin:os|arch');
    assert.equal(arch.ok, await session.exec('return window.__QB_IPC__.os.arch'));
  });

  it('answers that a listed plug-in is not built', async () => {
    // The window has no tray icon, so the tray plug-in is never built on Linux.
    const r = await invoke('plugin:tray|new');
    assert.equal(r.err, 'The tray plug-in is not built into this version of Quaybright.');
  });

  it('keeps the HTTP plug-in to https: a plain-HTTP fetch is refused and sent nowhere', async () => {
    const url = `http://127.0.0.1:${local.address().port}/probe`;
    const r = await invoke('plugin:http|fetch', { url, method: 'GET', headers: {}, body: null, timeoutMs: 2000 });
    assert.equal(r.type, 'string');
    assert.match(r.err, /only https:\/\//);
    assert.deepEqual(localHits, []);
  });

  it('lets shell open take only web, mail and telephone links, and hands those to the desktop', async () => {
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', '/usr/bin/xterm', 'mailto:']) {
      const r = await invoke('plugin:shell|open', { url });
      assert.equal(r.type, 'string', url);
    }
    const named = await invoke('plugin:shell|open', { url: 'https://example.org/', with: 'firefox' });
    assert.match(named.err, /never with a named program/);
    assert.deepEqual(await invoke('plugin:shell|open', { url: 'mailto:crew@example.org' }), { ok: null });
    await waitFor(() => opened().includes('mailto:crew@example.org'), undefined, 'the mail link to be handed over');
    assert.deepEqual(opened(), ['mailto:crew@example.org']);
  });
});

describe('the origin pin', () => {
  it('hands a top-level navigation to another origin to shell open instead of loading it', async () => {
    const target = `http://127.0.0.1:${local.address().port}/top`;
    await session.exec(`location.href = arguments[0];`, [target]);
    await waitFor(() => opened().includes(target), undefined, 'the address to be handed over');
    assert.match(await session.exec('return document.location.href'), /^qb:\/\/localhost\//);
    assert.equal(await session.exec('return window.__QB_SHELL__'), true);
    assert.deepEqual(localHits, []);
  });

  it('never opens a second window: a target=_blank link goes to shell open', async () => {
    const target = `https://127.0.0.1:${local.address().port}/blank`;
    await session.exec(`
      const a = document.createElement('a');
      a.id = 'qb-e2e-blank'; a.target = '_blank'; a.href = arguments[0]; a.textContent = 'out';
      document.body.appendChild(a);`, [target]);
    await session.click(await session.find('#qb-e2e-blank'));
    await waitFor(() => opened().includes(target), undefined, 'the link to be handed over');
    assert.equal((await session.handles()).length, 1);
    assert.match(await session.exec('return document.location.href'), /^qb:\/\/localhost\//);
  });

  it('neither loads nor hands over an address shell open does not take', async () => {
    const before = opened().length;
    await session.exec(`location.href = 'file:///etc/hostname';`);
    await new Promise((r) => setTimeout(r, 300));
    assert.match(await session.exec('return document.location.href'), /^qb:\/\/localhost\//);
    assert.equal(opened().length, before);
  });
});

describe('the sign-in screen', () => {
  // Google's answer, as the browser brings it back to the loopback catcher: it loads the
  // catcher's page, whose script reports the page's address with the page's token.
  async function answerGoogle(authorizeUrl, params) {
    const u = new URL(authorizeUrl);
    const back = new URL(u.searchParams.get('redirect_uri'));
    back.searchParams.set('state', u.searchParams.get('state'));
    for (const [k, v] of Object.entries(params)) back.searchParams.set(k, v);
    const page = await (await fetch(back)).text();
    const report = /fetch\('([^']+)'/.exec(page)?.[1];
    const token = /'(X-QB-[\w-]+)': '([0-9a-f]+)'/.exec(page);
    assert.ok(report && token, page);
    const res = await fetch(new URL(report, back), {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=utf-8', [token[1]]: token[2] },
      body: back.href,
    });
    assert.equal(res.status, 204);
  }

  it('keeps a long error, such as an address, inside the card', async () => {
    await waitFor(
      () => session.exec(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Continue with Google' && !b.disabled)`),
      undefined,
      'the sign-in form',
    );
    const before = opened().length;
    await session.exec(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Continue with Google').click()`);
    await waitFor(() => opened().length > before, undefined, 'the authorisation address to be handed over');
    const authorize = opened().at(-1);
    // One unbroken word far wider than the card, the way an address is.
    const long = `denied:${authorize}${'x'.repeat(200)}`;
    await answerGoogle(authorize, { error: long });
    const line = await waitFor(
      () => session.exec(`
        const e = document.querySelector('.signin-error');
        if (!e || !e.textContent.startsWith('Google returned an error:')) return null;
        const card = e.closest('.glass-card').getBoundingClientRect();
        const r = e.getBoundingClientRect();
        return { scroll: e.scrollWidth, client: e.clientWidth, right: r.right, cardRight: card.right,
                 page: document.documentElement.scrollWidth, view: window.innerWidth };`),
      undefined,
      'the error line',
    ).catch(async (e) => {
      const shown = await session.exec(`return JSON.stringify([document.querySelector('.signin-error')?.outerHTML, document.body.innerText.slice(0, 600)])`);
      throw new Error(`${e.message}; the screen shows: ${shown}`);
    });
    assert.ok(line.scroll <= line.client, JSON.stringify(line));
    assert.ok(line.right <= line.cardRight, JSON.stringify(line));
    assert.ok(line.page <= line.view, JSON.stringify(line));
  });
});

// Last: it ends the application.
describe('the process plug-in', () => {
  it('ends the application on exit', async () => {
    const pid = applicationPid();
    assert.ok(pid && isRunning(pid), 'the application runs');
    // The process may end before its answer reaches the page, or the script's answer the
    // driver, so nothing waits for either.
    await session.exec(`window.__QB_IPC__.invoke('plugin:process|exit', { code: 0 }); return true;`).catch(() => {});
    await waitFor(() => !isRunning(pid), undefined, 'the application to end');
  });
});
