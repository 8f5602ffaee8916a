// A new user in local mode, headless, on a fresh profile: the window built against the
// stand-ins (QB_BINARY, quaybright-local) with the identity emulator, the fake cloud and the
// fake hub beside it (tests/run.d/55-local-mode.sh starts them through tools/localmode).
// The sign-in screen offers no Google or Apple (the desktop app takes their answer from the
// provider's own page, which local mode's identity stand-in does not serve). Sign up, confirm
// the address with the code the fake cloud "mailed" (read where a developer reads it: GET
// /__fake/verify/codes), sign out and in again with the password, then add a vessel of one's
// own.
import assert from 'node:assert/strict';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { endRun, openWindow, removeHome, waitFor } from './webdriver.mjs';

const binary = process.env.QB_BINARY;
if (!binary) throw new Error('QB_BINARY must name the local-mode quaybright executable');

const CLOUD = 'http://127.0.0.1:8787';
const EMAIL = `new-skipper-${process.pid}@example.com`;
const PASSWORD = 'low-water-mark-7';
const VESSEL = 'Sea Breeze';

let driver;
let session;
let home;

const bodyText = () => session.exec('return document.body.innerText');
const showing = (what) => async (e) => {
  throw new Error(`${e.message} (${what}); the screen shows: ${await bodyText()}`);
};

// A button by its text, or by its bold first line when it also carries a description.
const BUTTON = `[...document.querySelectorAll('button')].find((b) => !b.disabled && (b.textContent.trim() === arguments[0] || b.querySelector('strong')?.textContent.trim() === arguments[0]))`;

/** Presses the enabled button labelled `label` once there is one. */
async function press(label, ms = 120_000) {
  await waitFor(() => session.exec(`return !!${BUTTON}`, [label]), ms, `the button “${label}”`).catch(showing(label));
  await session.exec(`${BUTTON}.click()`, [label]);
}

/** Types into the input `css` as a person would, so the page's own change handlers run. */
function type(css, value) {
  return session.exec(
    `const input = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [css, value],
  );
}

async function codeFor(email) {
  const res = await fetch(`${CLOUD}/__fake/verify/codes`);
  assert.equal(res.status, 200);
  const { codes } = await res.json();
  return codes.filter((c) => c.to === email).at(-1)?.code ?? null;
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'qb-local-signup-'));
  ({ driver, session } = await openWindow({ binary, home, bridge: false }));
});

after(async () => {
  await endRun({ driver, session, binary });
  if (home) await removeHome(home);
});

/**
 * The sign-in card's heading and the labels of its buttons, once its form is drawn: Google
 * and Apple are drawn with the form or not at all.
 */
const signInCard = () =>
  waitFor(
    () =>
      session.exec(`
        const form = document.querySelector('.signin-screen form');
        if (!form || !form.querySelector('input[name="password"]')) return null;
        const card = form.closest('.glass-card');
        return { heading: card.querySelector('h2')?.textContent ?? null, buttons: [...card.querySelectorAll('button')].map((b) => b.textContent.trim()) };`),
    undefined,
    'the sign-in card',
  ).catch(showing('the sign-in card'));

/** Asserts the card offers neither Google nor Apple: the desktop app cannot take their answer from local mode's stand-in. */
function noFederated(card) {
  assert.ok(!card.buttons.some((b) => /Google|Apple/.test(b)), JSON.stringify(card));
}

describe('a new user in local mode', () => {
  it('signs up, confirms the address with the mailed code, signs out and in again, and adds a vessel', async () => {
    const login = await signInCard();
    assert.equal(login.heading, 'Quaybright Login');
    assert.ok(login.buttons.includes('Sign In'), JSON.stringify(login));
    noFederated(login);

    await press('Need an account? Sign Up');
    await waitFor(() => session.exec(`return document.querySelector('.signin-screen h2')?.textContent === 'Create Account'`), undefined, 'the sign-up form');
    const signup = await signInCard();
    assert.ok(signup.buttons.includes('Sign Up'), JSON.stringify(signup));
    noFederated(signup);
    await type('form input[name="email"]', EMAIL);
    await type('form input[name="password"]', PASSWORD);
    await session.exec(`
      const terms = [...document.querySelectorAll('input[type="checkbox"]')].find((c) => /I agree to the Terms of Service/.test(c.closest('label')?.textContent ?? ''));
      if (!terms.checked) terms.click();`);
    await press('Sign Up');

    await waitFor(() => bodyText().then((t) => t.includes('Confirm your email')), undefined, 'the confirmation panel').catch(showing('after Sign Up'));
    const text = await bodyText();
    assert.ok(!text.includes('No such API path'), text);
    // The first sign-in reloads the page (a new owner of its local data), which can cut the
    // sign-up's own send off after the cloud already mailed a code; the reloaded panel then
    // sends another, which replaces it. Whoever types the older code is told it does not
    // match and takes the newest mail, as the test does; the newest code must then work.
    const FIRST_RUN = "You're signed in. How do you want to start?";
    const MISMATCH = "That code doesn't match — check it and try again.";
    const confirmWith = async (code) => {
      assert.match(code, /^\d{6}$/);
      await type('input[placeholder="123456"]', code);
      await press('Confirm');
    };
    const first = await waitFor(() => codeFor(EMAIL), undefined, 'the code in the fake cloud’s outbox');
    await confirmWith(first);
    const outcome = await waitFor(
      () => bodyText().then((t) => (t.includes(FIRST_RUN) ? 'signed in' : t.includes(MISMATCH) ? 'mismatch' : null)),
      undefined,
      'the first-run choice',
    ).catch(showing('after Confirm'));
    if (outcome === 'mismatch') {
      // Refused only because a newer code replaced it: that one must work.
      const newer = await waitFor(
        () => codeFor(EMAIL).then((c) => (c !== first ? c : null)),
        undefined,
        `a code newer than the refused ${first}`,
      ).catch(showing('after Confirm'));
      await confirmWith(newer);
      await waitFor(() => bodyText().then((t) => t.includes(FIRST_RUN)), undefined, 'the first-run choice').catch(showing(`after Confirm with the newer code`));
    }

    const firstRun = () => waitFor(() => bodyText().then((t) => t.includes(FIRST_RUN)), undefined, 'the first-run choice');

    // Signed out, the same form signs the new account in with its password.
    await press('Sign out');
    noFederated(await signInCard());
    await type('form input[name="email"]', EMAIL);
    await type('form input[name="password"]', PASSWORD);
    await press('Sign In');
    await firstRun().catch(showing('after Sign In'));

    await press('⚓ Add my own boat');
    await waitFor(() => session.exec(`return !!document.querySelector('input[aria-label="Vessel name"]')`), undefined, 'the vessel name');
    await type('input[aria-label="Vessel name"]', VESSEL);
    await press('Create vessel');

    const title = await waitFor(
      () => session.exec(`return document.querySelector('button[aria-label="Vessel and account menu"]')?.title ?? null`),
      undefined,
      'the new vessel in the header',
    ).catch(showing('after Create vessel'));
    assert.equal(title, `⛵ ${VESSEL}`);
    const after = await bodyText();
    assert.ok(!after.includes('App Error'), after);
  });
});
