// @vitest-environment jsdom
// The report sheet, the vessel block panel and the alarm episode card over the fake cloud:
// which block the sheet offers and what it creates, the report recorded (twice answers
// "already" and still thanks), a block that fails after its report, the card's states and
// actions, and comments of a blocked author hidden live in every mounted card.

import { act } from 'react';
import type { Root } from 'react-dom/client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { normalizeEpisode, type AlarmEpisode, type EpisodeActionAnswer } from '../../core/alerts';
import { MemoryStorage, setWebStorage } from '../../core/base/webStorage';
import { myUid } from '../friends/friendCalls';
import { blockVessel } from './safetyCalls';
import { setCommunityEnvironment } from '../communityEnvironment';
import { fetchToFake, seedVessel, startCommunityCloud, type CommunityTestCloud } from '../testing/communityTestKit';
import { resetBlockedSet } from './blockedSet';
import { AlarmEpisodeCard } from './ui/AlarmEpisodeCard';
import { ReportDialog, REPORT_TEXTS, type ReportTargetProps } from './ui/ReportDialog';
import { VesselBlockPanel } from './ui/VesselBlockPanel';
import { button, cleanup, click, mountRoot, remount, text, type, until } from '../../core/base/testing/dom';

let t: CommunityTestCloud;
let host: HTMLDivElement;
let root: Root;
let storage: MemoryStorage;
let signedIn: () => void = () => {};

beforeAll(async () => {
  t = await startCommunityCloud();
});
afterAll(() => t.close());
beforeEach(() => {
  t.cloud.state.reset();
  t.cloud.safety.accountBlocks.clear();
  t.cloud.safety.reports.length = 0;
  seedVessel(t.cloud, 'v_boat', 'u_owner', { u_mon: 'monitor', u_mate: 'control' });
  seedVessel(t.cloud, 'v_x', 'u_other');
  storage = new MemoryStorage();
  setWebStorage(storage);
  resetBlockedSet();
  ({ host, root } = mountRoot());
  as('u_owner');
  aboard('v_boat', 'coowner');
});
afterEach(() => {
  cleanup();
  signedIn();
  setWebStorage(null);
});

function as(uid: string) {
  signedIn();
  signedIn = t.signIn(uid);
}
function aboard(active: string, role: string) {
  storage.setItem('lt_vehicles', JSON.stringify({ v_boat: { id: 'v_boat', config: {} } }));
  storage.setItem('lt_active_vehicle_id', active);
  storage.setItem('lt_my_role', role);
  storage.setItem('lt_is_owner', role === 'coowner' ? '1' : '0');
}

async function press(name: string) {
  await until(() => !!button(name) && !button(name)!.disabled, `the button "${name}"`);
  await act(async () => button(name)!.click());
}
async function choose(reason: string) {
  const radio = [...document.querySelectorAll<HTMLInputElement>('input[type="radio"]')].find((r) => r.parentElement?.textContent === reason)!;
  await click(radio);
}
function sheet(p: Partial<ReportTargetProps> = {}, onClose = () => {}) {
  const props: ReportTargetProps = { what: 'vessel', target: { type: 'vesselProfile', vid: 'v_x' }, myVid: 'v_boat', blockVid: 'v_x', blockName: 'Osprey', ...p };
  act(() => root.render(<ReportDialog {...props} onClose={onClose} />));
}
const vesselBlocks = (vid: string) => [...t.cloud.state.docs.entries()].map(([p]) => p).filter((p) => p.startsWith(`vehicles/${vid}/messagingBlocks/`));

describe('the block the report sheet offers, and what pressing it creates', () => {
  it.each([
    {
      name: 'another vessel, from my own vessel: a block for the whole crew',
      setup: () => {},
      props: {},
      press: 'Block Osprey',
      note: REPORT_TEXTS.vesselBlockNote,
      made: () => expect([vesselBlocks('v_boat'), t.cloud.safety.accountBlocks.get('u_owner') ?? []]).toEqual([['vehicles/v_boat/messagingBlocks/v_x'], []]),
    },
    {
      name: 'another vessel, as a monitor who may not change settings: an account block',
      setup: () => (as('u_mon'), aboard('v_boat', 'monitor')),
      props: {},
      press: 'Block Osprey',
      note: REPORT_TEXTS.accountBlockNote,
      made: () => {
        expect(vesselBlocks('v_boat')).toEqual([]);
        expect(t.cloud.safety.accountBlocks.get('u_mon')).toMatchObject([{ kind: 'vessel', vid: 'v_x' }]);
      },
    },
    {
      name: 'another vessel, from the demo vessel: an account block',
      setup: () => aboard('demo-vehicle', 'coowner'),
      props: { myVid: 'demo-vehicle' },
      press: 'Block Osprey',
      note: REPORT_TEXTS.accountBlockNote,
      made: () => expect(t.cloud.safety.accountBlocks.get('u_owner')).toMatchObject([{ kind: 'vessel', vid: 'v_x' }]),
    },
    {
      name: 'a message in my crew conversation: the author person, never my vessel',
      setup: () => {},
      props: { what: 'message', target: { type: 'message', threadId: 't1', messageId: 'm1' }, blockVid: 'v_boat', blockUid: 'u_mate', blockName: null },
      press: 'Block this person',
      note: REPORT_TEXTS.accountBlockNote,
      made: () => {
        expect(vesselBlocks('v_boat')).toEqual([]);
        expect(t.cloud.safety.accountBlocks.get('u_owner')).toMatchObject([{ kind: 'person', uid: 'u_mate' }]);
      },
    },
  ])('$name', async ({ setup, props, press: label, note, made }) => {
    setup();
    sheet(props);
    await until(() => !!button(label), 'the offered block');
    expect(text()).toContain(note);
    expect(text()).toContain(`Report and block ${label.slice('Block '.length)}`);
    await press(label);
    await until(() => text().includes('is blocked. You can unblock in Community settings.'), 'the block');
    made();
    expect(t.cloud.safety.reports).toEqual([]);
    expect(button('Report')).toBeUndefined();
    expect(button('Close')).toBeDefined();
  });

  it('offers nothing for my own message', async () => {
    sheet({ what: 'message', target: { type: 'message', threadId: 't1', messageId: 'm1' }, blockVid: null, blockUid: 'u_owner' });
    // The sheet asked for the signed-in uid first; once a later ask has answered, so has its.
    await act(async () => void (await myUid()));
    expect([...host.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Report', 'Cancel']);
    expect(text()).not.toContain(REPORT_TEXTS.accountBlockNote);
  });

  it.each([
    { name: 'a monitor’s block for the crew', uid: 'u_mon', vid: 'v_boat', error: 'Your role on this vessel does not allow that.' },
    { name: 'a block from the demo vessel', uid: 'u_owner', vid: 'demo-vehicle', error: 'You do not have access to that.' },
  ])('the cloud refuses $name when called directly', async ({ uid, vid, error }) => {
    t.cloud.setDoc('vehicles/demo-vehicle', { owner: 'u_demo', allowedUsers: ['u_demo'] });
    as(uid);
    expect(await blockVessel({ vid, blockedVid: 'v_x' })).toEqual({ ok: false, error });
    expect(vesselBlocks(vid)).toEqual([]);
  });
});

describe('reporting', () => {
  it('asks for a reason first; records the report with its trimmed note; the same report again still thanks', async () => {
    const onClose = vi.fn();
    sheet({}, onClose);
    expect(text()).toContain(REPORT_TEXTS.reviews + REPORT_TEXTS.copyOfThing + REPORT_TEXTS.notTold);
    await press('Report');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Choose a reason first.');
    expect(t.requests('POST', '/api/reports')).toEqual([]);

    await choose('Harassment');
    await type(host.querySelector('textarea')!, '  shouting on 16  ');
    await press('Report');
    await until(() => text().includes(REPORT_TEXTS.thanks), 'the thanks');
    expect(t.cloud.safety.reports).toEqual([
      { by: 'u_owner', target: { type: 'vesselProfile', vid: 'v_x' }, reason: 'harassment', note: 'shouting on 16', vid: 'v_boat' },
    ]);
    expect([...host.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Close']);
    await press('Close');
    expect(onClose).toHaveBeenCalled();

    root = remount();
    sheet();
    await choose('Harassment');
    await press('Report');
    await until(() => text().includes(REPORT_TEXTS.thanks), 'the thanks again');
    expect(t.requests('POST', '/api/reports').map((r) => r.status)).toEqual([200, 200]);
    expect(t.cloud.safety.reports).toHaveLength(1);
  });

  it('a message report says the conversation goes with it; "Report and block" files both', async () => {
    sheet({ what: 'message', target: { type: 'message', threadId: 't1', messageId: 'm1' }, blockVid: 'v_x', blockName: 'Osprey' });
    expect(host.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Report message');
    expect(text()).toContain(REPORT_TEXTS.copyOfMessage);
    await choose('Spam');
    await press('Report and block Osprey');
    await until(() => text().includes(`${REPORT_TEXTS.thanks} Osprey is blocked.`), 'report and block');
    expect(t.cloud.safety.reports).toMatchObject([{ target: { type: 'message', threadId: 't1', messageId: 'm1' }, reason: 'spam' }]);
    expect(vesselBlocks('v_boat')).toEqual(['vehicles/v_boat/messagingBlocks/v_x']);
  });

  it('a block that fails after the report went through says so, and the sheet stays', async () => {
    const toFake = fetchToFake(t.cloud.url);
    const undo = setCommunityEnvironment({
      fetchFn: (url, init) => (url.endsWith('/api/messaging/block') ? Promise.reject(new Error('The connection dropped.')) : toFake(url, init)),
    });
    try {
      const onClose = vi.fn();
      sheet({}, onClose);
      await choose('Other');
      await press('Report and block Osprey');
      await until(() => text().includes('Your report was sent, but the block failed: '), 'the failure');
      expect(host.querySelector('[role="alert"]')?.textContent).toBe('Your report was sent, but the block failed: Could not reach the server. Check your connection and try again.');
      expect(t.cloud.safety.reports).toHaveLength(1);
      expect(vesselBlocks('v_boat')).toEqual([]);
      expect(button('Report')).toBeDefined();
      await act(async () => (host.querySelector('.modal-backdrop') as HTMLElement).click());
      expect(onClose).toHaveBeenCalledTimes(1);
    } finally {
      undo();
    }
  });
});

describe('the vessel block panel', () => {
  it('"Report and block" blocks for the crew with the reason and leaves; a refusal stays with its reason', async () => {
    const onBlocked = vi.fn();
    act(() => root.render(<VesselBlockPanel vid="v_boat" blockedVid="v_x" vesselName="Osprey" onBlocked={onBlocked} onCancel={() => {}} />));
    expect(text()).toContain('Block Osprey?');
    await type(host.querySelector('textarea')!, 'abusive');
    await press('Report and block');
    await until(() => onBlocked.mock.calls.length === 1, 'leaving the conversation');
    expect(t.cloud.getDoc('vehicles/v_boat/messagingBlocks/v_x')).toMatchObject({ reported: true, blockedBy: 'u_owner' });
    expect(t.cloud.safety.reports).toMatchObject([{ target: { type: 'vesselProfile', vid: 'v_x' }, note: 'abusive', vid: 'v_boat' }]);

    as('u_mon');
    const again = vi.fn();
    act(() => root.render(<VesselBlockPanel key="2" vid="v_boat" blockedVid="v_y" vesselName="Tern" onBlocked={again} onCancel={() => {}} />));
    await press('Block');
    await until(() => !!host.querySelector('[role="alert"]'), 'the refusal');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('Your role on this vessel does not allow that.');
    expect(again).not.toHaveBeenCalled();
    expect(t.cloud.getDoc('vehicles/v_boat/messagingBlocks/v_y')).toBeUndefined();
  });
});

const EP_ID = 'ab'.repeat(8);
const EP_DOC = 'e_' + '1'.repeat(32);
const episode = (fields: Record<string, unknown> = {}): AlarmEpisode =>
  normalizeEpisode(EP_DOC, { vid: 'v_boat', episodeId: EP_ID, headline: 'High water', state: 'active', dismissible: true, ...fields })!;

describe('the alarm episode card', () => {
  it.each([
    { role: 'crew' as const, fields: {}, status: 'Nobody has said they’ve got it yet.', ack: 'Acknowledge for All' },
    { role: 'friend' as const, fields: { dismissible: false }, status: 'Nobody has said they’ve got it yet.', ack: 'I’ve got it' },
    { role: 'crew' as const, fields: { friendEscalation: 'sent' }, status: 'Nobody has said they’ve got it yet. Your friends have been told.', ack: 'Acknowledge for All' },
    { role: 'friend' as const, fields: { friendEscalation: 'sent' }, status: 'Nobody has said they’ve got it yet.', ack: 'I’ve got it' },
    { role: 'crew' as const, fields: { state: 'resolved', resolvedBy: 'sensor', resolvedAt: 5 }, status: 'Cleared — the alarm stopped at', ack: null },
  ])('$role, $status', ({ role, fields, status, ack }) => {
    act(() => root.render(<AlarmEpisodeCard episode={episode(fields)} role={role} uid="u1" />));
    expect(host.querySelector('[role="status"]')?.textContent).toContain(status);
    if (status.endsWith('yet.')) expect(host.querySelector('[role="status"]')?.textContent).toBe(status);
    if (ack) expect(button(ack)).toBeDefined();
    else expect(button('Acknowledge for All')).toBeUndefined();
  });

  it('a friend whose acknowledgement keeps repeating for the crew sees their own line', async () => {
    const send = vi.fn(async (): Promise<EpisodeActionAnswer> => ({ ok: true, already: false, keepsRepeating: true }));
    act(() => root.render(<AlarmEpisodeCard episode={episode({ dismissible: false })} role="friend" uid="u1" send={send} />));
    await press('I’ve got it');
    expect(send).toHaveBeenCalledWith('ack', { vid: 'v_boat', episode: EP_DOC, episodeId: EP_ID }, 'app', undefined);
    expect(text()).toContain('You acknowledged. The crew is still being alerted.');
    expect(button('I’ve got it')).toBeUndefined();
  });

  it('an ended episode says so; a comment is sent trimmed and the field cleared', async () => {
    let answer: EpisodeActionAnswer = { ok: false, error: 'x', ended: true, status: 409 };
    const send = vi.fn(async () => answer);
    act(() => root.render(<AlarmEpisodeCard episode={episode()} role="crew" uid="u1" send={send} />));
    await press('Mark resolved');
    expect(host.querySelector('[role="alert"]')?.textContent).toBe('That alarm has already ended.');
    answer = { ok: true, already: false };
    const input = host.querySelector<HTMLInputElement>('input[aria-label="Add a comment"]')!;
    await type(input, '  On my way ');
    await press('Send');
    expect(send).toHaveBeenLastCalledWith('comment', expect.anything(), 'app', 'On my way');
    expect(input.value).toBe('');
  });

  it('a blocked author’s comments leave every mounted card at once; others’ timed comments can be reported', async () => {
    const comments = [
      { by: 'u_bad', name: 'Bad', text: 'ha ha', at: 1_000 },
      { by: 'u_ok', name: 'Kind', text: 'On my way', at: 2_000 },
      { by: 'u_owner', name: 'Me', text: 'thanks', at: 3_000 },
      { by: 'u_old', name: 'Old', text: 'no time', at: 0 },
    ];
    const e = episode({ comments });
    act(() =>
      root.render(
        <>
          <div id="one">
            <AlarmEpisodeCard episode={e} role="crew" uid="u_owner" />
          </div>
          <div id="two">
            <AlarmEpisodeCard episode={e} role="crew" uid="u_owner" />
          </div>
        </>,
      ),
    );
    const card = (id: string) => host.querySelector(`#${id}`)!;
    const reportButtons = (id: string) => [...card(id).querySelectorAll('li')].map((li) => [li.firstChild?.textContent, !!li.querySelector('button')]);
    // The comments wait for the blocked set's first build.
    await until(() => reportButtons('one').length === 4, 'the comments');
    expect(reportButtons('one').map(([, b]) => b)).toEqual([true, true, false, false]);

    await act(async () => card('one').querySelector('li button')!.dispatchEvent(new MouseEvent('click', { bubbles: true })));
    const sheet = () => document.querySelector('[role="dialog"]');
    expect(sheet()?.getAttribute('aria-label')).toBe('Report comment');
    await choose('Harassment');
    await press('Report and block Bad');
    await until(() => !card('two').textContent!.includes('ha ha'), 'the comment hidden in the other card');
    expect(card('one').textContent).not.toContain('ha ha');
    // The sheet outlives the hidden comment and its button, with the outcome.
    expect(sheet()?.textContent).toContain('Thanks — your report was sent to the Quaybright team. Bad is blocked.');
    await press('Close');
    await until(() => sheet() === null, 'the sheet closed');
    expect(card('two').textContent).toContain('Kind: On my way');
    expect(t.cloud.safety.reports).toMatchObject([{ target: { type: 'alarmComment', vid: 'v_boat', episode: EP_DOC, at: 1_000 }, reason: 'harassment' }]);
    expect(t.cloud.safety.accountBlocks.get('u_owner')).toMatchObject([{ kind: 'person', uid: 'u_bad' }]);
  });
});
