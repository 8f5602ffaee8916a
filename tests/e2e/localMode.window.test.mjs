// Local mode as `./dev run` starts it, headless: the window built against the stand-ins
// (QB_BINARY, quaybright-local) with the identity emulator, the fake cloud and the fake hub
// beside it (tests/run.d/55-local-mode.sh starts them through tools/localmode). The demo
// sign-in reaches the demo vessel with its devices, the Anchor Watch map starts in the real
// web view, the watch arms from this device's location (the scripted location service) with
// every control readable as drawn, the Trips tab plans a route between two places found by
// the place search over the chart stand-ins, and the receiver takes a flood report with the
// vessel's secret as the README shows it.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');

const VID = 'v_harbour01';
const SECRET = 'wh_harbour_light_local';

let driver;
let session;
let home;

const bodyText = () => session.exec('return document.body.innerText');

// The contrast of each element matching the selector that draws text of its own, as the web
// view computed its colours: the text over its own background, blended onto each ancestor's
// up to the watch screen's. Answers [text, ratio] rows.
const DRAWN_CONTRAST = `
  const rgba = (s) => { const p = s.match(/[\\d.]+/g).map(Number); return [p[0], p[1], p[2], p[3] ?? 1]; };
  const over = (t, u) => [0, 1, 2].map((i) => t[i] * t[3] + u[i] * (1 - t[3])).concat(1);
  const lum = (c) => { const l = (x) => { x /= 255; return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; }; return 0.2126 * l(c[0]) + 0.7152 * l(c[1]) + 0.0722 * l(c[2]); };
  const drawnBg = (el) => {
    const layers = [];
    for (let n = el; n; n = n.parentElement) {
      layers.push(rgba(getComputedStyle(n).backgroundColor));
      if (n.classList.contains('watch-screen')) break;
    }
    return layers.reverse().reduce((under, layer) => (under ? over(layer, under) : layer), null);
  };
  const ownText = (el) => el.tagName === 'BUTTON' || [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== '');
  return [...document.querySelectorAll(arguments[0])].filter((el) => ownText(el) && el.getClientRects().length > 0).map((el) => {
    const bg = drawnBg(el);
    const fg = over(rgba(getComputedStyle(el).color), bg);
    const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
    return [el.textContent.trim().slice(0, 60), Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100];
  });`;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-local-'));
  // This device's location, as the location service would give it.
  ({ driver, session } = await openWindow({ binary, home, env: { QB_LOCATION_SCRIPT: 'fix 59.9085 10.7365 12' }, bridge: false }));
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

describe('local mode', () => {
  it('signs in to the demo vessel with the demo button', async () => {
    const demo = '🎬 Try the live demo — no sign-up';
    await waitFor(
      () => session.exec(`return [...document.querySelectorAll('button')].some((b) => b.textContent === arguments[0] && !b.disabled)`, [demo]),
      undefined,
      'the demo offer',
    );
    await session.exec(`[...document.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click()`, [demo]);
    const title = await waitFor(
      () => session.exec(`return document.querySelector('button[aria-label="Vessel and account menu"]')?.title ?? null`),
      undefined,
      'the demo vessel',
    ).catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    });
    assert.equal(title, '⛵ Harbour Light');
    const text = await bodyText();
    assert.ok(!text.includes('App Error'), text);
    assert.equal(await session.exec(`return localStorage.getItem('lt_active_vehicle_id')`), VID);
    const devices = JSON.parse(await session.exec(`return localStorage.getItem('lt_devices')`));
    assert.deepEqual(
      devices.map((d) => [d.type, d.role]),
      [
        ['network_device', 'Hub'],
        ['linktap_valve', 'Valve'],
        ['shelly_sensor', 'Flood Sensor'],
        // The event simulator's made-up devices.
        ['linktap_valve', 'Valve'],
        ['shelly_sensor', 'Flood Sensor'],
        ['shelly_sensor', 'High Power Sensor'],
        ['shelly_sensor', 'Low Power Sensor'],
        ['shelly_sensor', 'Low Power Sensor'],
        ['shelly_sensor', 'Environmental Sensor'],
        ['shelly_sensor', 'Environmental Sensor'],
      ],
    );
  });

  it('the Anchor Watch map starts from the embedded files under the window’s policy, and says it is offline', async () => {
    // No tile host answers inside the namespace: the street tiles fail, and the map says so.
    await session.exec(`
      window.__qbPolicyViolations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__qbPolicyViolations.push(e.violatedDirective + ' ' + e.blockedURI));
      localStorage.setItem('lt_vehicle_location', JSON.stringify({ lat: 43.2525, lon: -76.165, ts: Date.now(), src: 'manual' }));
      window.dispatchEvent(new CustomEvent('settings_updated'));
      window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'anchor' }));
    `);
    await waitFor(() => session.exec(`return document.querySelector('.watch-map canvas') !== null`), undefined, 'the map canvas').catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    });
    await waitFor(() => bodyText().then((t) => t.includes('Map tiles unavailable offline')), undefined, 'the offline notice').catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    });
    const text = await bodyText();
    assert.ok(!text.includes('can’t display the map'), text);
    assert.deepEqual(await session.exec('return window.__qbPolicyViolations'), []);
  });

  it('every button on the dark watch panel is readable as the window draws it', async () => {
    const rows = await session.exec(DRAWN_CONTRAST, ['.watch-panel button']);
    assert.ok(rows.length >= 2, JSON.stringify(rows));
    for (const [label, ratio] of rows) assert.ok(ratio >= 4.5, `${label}: ${ratio}:1`);
  });

  it('arms the watch from this device’s location, and the armed panel is readable as drawn', async () => {
    const press = (label) =>
      waitFor(
        () => session.exec(`const b = [...document.querySelectorAll('.watch-panel button')].find((b) => b.textContent.includes(arguments[0]) && !b.disabled); b?.click(); return !!b;`, [label]),
        undefined,
        `the button “${label}”`,
      ).catch(async (e) => {
        throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
      });
    await press('Use this device');
    // The shell answers the page's geolocation from the scripted location service.
    await press('Drop anchor');
    await waitFor(() => bodyText().then((t) => t.includes('Disarm') && t.includes('Re-drop here')), undefined, 'the armed panel').catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    });
    const watch = JSON.parse(await session.exec(`return localStorage.getItem('lt_anchor_watch') ?? 'null'`));
    assert.ok(watch, 'no armed watch stored');
    assert.deepEqual([watch.lat, watch.lon, watch.src], [59.9085, 10.7365, 'phone']);

    const buttons = await session.exec(DRAWN_CONTRAST, ['.watch-panel button']);
    const labels = buttons.map(([label]) => label).join(' | ');
    for (const want of ['Adjust rings', 'Re-drop here', 'Disarm', 'Turn off']) assert.ok(labels.includes(want), `${want} missing from ${labels}`);
    const texts = await session.exec(DRAWN_CONTRAST, ['.watch-panel *']);
    for (const [label, ratio] of [...buttons, ...texts]) assert.ok(ratio >= 4.5, `${label}: ${ratio}:1`);

    const png = Buffer.from(await session.screenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    // A developer looking at the drawn panel names a folder for the picture.
    if (process.env.QB_SHOTS_DIR) writeFileSync(join(process.env.QB_SHOTS_DIR, 'anchor-watch-armed.png'), png);
  });

  it('plans a route on the demo vessel from the place search over the chart stand-ins', async () => {
    // The demo vessel's draft and berth come from the seeded vessel; the places, the route
    // tiles and ENC Direct from the stand-ins beside the window.
    await session.exec(`window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'trips' }))`);
    const clickButton = (label) =>
      session.exec(`const b = [...document.querySelectorAll('button')].find((x) => x.textContent === arguments[0]); if (b) b.click(); return !!b`, [label]);
    await waitFor(() => bodyText().then((t) => t.includes('I understand — this is not for navigation') || t.includes('Your routes')), undefined, 'the Trips tab');
    await clickButton('I understand — this is not for navigation');
    await waitFor(() => clickButton('+ New route'), undefined, 'the new-route button');
    for (const place of ['West dock', 'East dock']) {
      await session.exec(
        `const input = document.querySelector('input[role="combobox"]');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
         input.dispatchEvent(new Event('input', { bubbles: true }));`,
        [place],
      );
      await waitFor(
        () => session.exec(`const o = [...document.querySelectorAll('[role="option"]')].find((x) => x.textContent.startsWith(arguments[0])); if (o) o.click(); return !!o`, [place]),
        undefined,
        `the place “${place}”`,
      ).catch(async (e) => {
        throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
      });
    }
    await clickButton('Create route');
    const built = await waitFor(
      () => bodyText().then((t) => (t.includes('charted deep') || t.includes('No route was found') || t.includes('not known') ? t : null)),
      undefined,
      'the built route',
    ).catch(async (e) => {
      throw new Error(`${e.message}; the screen shows: ${await bodyText()}`);
    });
    assert.ok(built.includes('Every part of this path is charted deeper than your boat needs.'), built);
    assert.ok(built.includes('Computed from the prepared routing graph'), built);
    assert.ok(!built.includes('Couldn’t reach the place lookup.'), built);
  });

  it('takes a flood report with the vessel’s secret at the receiver', async () => {
    const res = await fetch(`http://127.0.0.1:3030/api/webhook/flood?vid=${VID}&k=${SECRET}`, { method: 'POST' });
    assert.equal(res.status, 200);
    assert.equal(await res.text(), 'OK');
  });
});
