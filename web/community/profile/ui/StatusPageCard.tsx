// The status page card: which audience sees which field, the public link with its copy and
// reset, for the owner and co-owners; everyone else sees the settings without changing them.

import { useEffect, useState } from 'react';

import { DEMO_VEHICLE_ID } from '../../../core/store/demoAccount';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { fetchStatusPage, resetStatusPageLink, saveStatusPage } from '../statusPageCalls';
import { communityEnvironment } from '../../communityEnvironment';
import {
  STATUS_PAGE_AUDIENCES,
  STATUS_PAGE_FIELDS,
  isOwnerOrCoownerHere,
  sameAudiences,
  withCell,
  writePublishesLocation,
  type StatusPageAudiences,
  type StatusPageSettings,
} from '../statusPage';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction } from '../../ui/useCardAction';

export const STATUS_PAGE_TEXTS = Object.freeze({
  lastSeenNote: 'Friends see position and last seen only if you share your location with them.',
  saved: 'Saved.',
  copyFailed: 'Could not copy — select the link and copy it manually.',
  createLink: 'Tick what to share and Save to create your link.',
  resetTitle: 'Reset link?',
  resetBody: 'Anyone with the current link will no longer be able to open your status page.',
  notEditor: 'Only the vessel’s owner or a co-owner can change this.',
});

export function StatusPageCard({ vid }: { vid: string }) {
  const [editor, setEditor] = useState(isOwnerOrCoownerHere);
  const [loaded, setLoaded] = useState<StatusPageSettings | null>(null);
  const [edited, setEdited] = useState<StatusPageAudiences | null>(null);
  const [copied, setCopied] = useState(false);
  const [confirmReset, setConfirmReset] = useState(false);
  const { busy, line, setLine, run } = useCardAction();

  useEffect(() => {
    const again = () => setEditor(isOwnerOrCoownerHere());
    const stops = [onWindowEvent(WINDOW_EVENTS.roleUpdated, again), onWindowEvent(WINDOW_EVENTS.settingsUpdated, again)];
    return () => stops.forEach((s) => s());
  }, []);

  const show = (settings: StatusPageSettings) => {
    setLoaded(settings);
    setEdited(settings.audiences);
    writePublishesLocation(vid, settings.audiences);
  };

  useEffect(() => {
    if (!vid || vid === DEMO_VEHICLE_ID) return;
    let live = true;
    setLoaded(null);
    setEdited(null);
    void fetchStatusPage(vid).then((r) => {
      if (!live) return;
      if (r.ok) show(r.settings);
      else setLine({ ok: false, text: r.error });
    });
    return () => {
      live = false;
    };
    // The card loads again only for another vessel.
  }, [vid]);

  if (!vid || vid === DEMO_VEHICLE_ID) return null;
  const changed = !!loaded && !!edited && !sameAudiences(loaded.audiences, edited);

  const save = () =>
    run(async () => {
      if (!edited) return null;
      const r = await saveStatusPage(vid, edited);
      if (!r.ok) return { ok: false, text: r.error };
      show(r.settings);
      return { ok: true, text: STATUS_PAGE_TEXTS.saved };
    });

  const reset = () =>
    run(async () => {
      setConfirmReset(false);
      const r = await resetStatusPageLink(vid);
      if (!r.ok) return { ok: false, text: r.error };
      show(r.settings);
      setLine(null);
      return null;
    });

  const copy = async () => {
    if (!loaded?.url) return;
    try {
      await communityEnvironment().copyText(loaded.url);
      setCopied(true);
      communityEnvironment().clock.setTimeout(() => setCopied(false), 2000);
    } catch {
      setLine({ ok: false, text: STATUS_PAGE_TEXTS.copyFailed });
    }
  };

  return (
    <section className="glass-card community-card" aria-label="Status page">
      <h3>Status page</h3>
      <table className="status-page-table">
        <thead>
          <tr>
            <th scope="col" />
            {STATUS_PAGE_AUDIENCES.map((a) => (
              <th key={a.key} scope="col">
                {a.label}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {STATUS_PAGE_FIELDS.map((f) => (
            <tr key={f.key}>
              <th scope="row">
                {f.label}
                {f.key === 'lastSeen' && <span className="note">{STATUS_PAGE_TEXTS.lastSeenNote}</span>}
              </th>
              {STATUS_PAGE_AUDIENCES.map((a) => (
                <td key={a.key}>
                  <input
                    type="checkbox"
                    aria-label={`${f.label}: ${a.label}`}
                    checked={edited?.[f.key][a.key] ?? false}
                    disabled={!loaded || !editor || busy}
                    onChange={(e) => edited && setEdited(withCell(edited, f.key, a.key, e.target.checked))}
                  />
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
      {editor && (
        <button type="button" className="btn-primary" disabled={!changed || busy} onClick={() => void save()}>
          {busy ? 'Saving…' : 'Save'}
        </button>
      )}
      {loaded?.url && (
        <div className="community-row">
          <span className="community-link">{loaded.url}</span>
          <button type="button" className="btn-secondary" onClick={() => void copy()}>
            {copied ? 'Copied' : 'Copy link'}
          </button>
        </div>
      )}
      {loaded && !loaded.url && editor && <p className="note">{STATUS_PAGE_TEXTS.createLink}</p>}
      {editor && loaded?.token && !confirmReset && (
        <button type="button" className="btn-secondary" disabled={busy} onClick={() => setConfirmReset(true)}>
          Reset link
        </button>
      )}
      {confirmReset && (
        <div className="community-confirm" role="alertdialog" aria-label={STATUS_PAGE_TEXTS.resetTitle}>
          <strong>{STATUS_PAGE_TEXTS.resetTitle}</strong>
          <p>{STATUS_PAGE_TEXTS.resetBody}</p>
          <button type="button" className="btn-primary" disabled={busy} onClick={() => void reset()}>
            Reset link
          </button>
          <button type="button" className="btn-secondary" onClick={() => setConfirmReset(false)}>
            Cancel
          </button>
        </div>
      )}
      {!editor && <p className="note">{STATUS_PAGE_TEXTS.notEditor}</p>}
      <OutcomeLine line={line} />
    </section>
  );
}
