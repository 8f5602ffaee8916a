// The marina finder: how a vessel without a marina finds one — search and join, join with
// the marina's code, ask for a marina not listed yet — and, for a real vessel, its Home
// Station. Joins go through the Home Port root's action, one at a time.

import { useState } from 'react';

import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT, type DocksAnswer } from '../../../core/cloud/docksApi';
import { userMarinas } from '../../../core/store/places';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import type { ActionResult } from '../../ui/useCardAction';
import { FINDER_TEXTS as T } from '../finderTexts';
import { joinMarinaByCode, joinMarinaById } from '../marinaCalls';
import { hitLine } from '../marinaRecords';
import type { PortRouteProps } from '../portRouteProps';
import { isRealVessel, readPortVessel } from '../portVessel';
import { HomeStationSection } from './HomeStationSection';
import { MarinaRequests } from './MarinaRequests';
import { MarinaSearchField, type SearchState } from './MarinaSearchField';
import { FinderSlipRequest } from './portRoutes';

/** A marina call's refusal as the finder says it. */
export function refusalText(answer: Extract<DocksAnswer, { ok: false }>): string {
  return isMissingRouteError(answer) ? NEXT_SERVER_UPDATE_TEXT : answer.error;
}

/** A marina code as typed: upper case, at most 5 characters. */
export const typedCode = (text: string) => text.toUpperCase().slice(0, 5);
export const codeReady = (code: string) => code.trim().length >= 4;

export function MarinaFinder({ vid, places, go, action, user }: PortRouteProps) {
  const vessel = readPortVessel();
  const demo = vessel.demo;
  const hasMarina = userMarinas(places, vid).length > 0;
  const [search, setSearch] = useState('');
  const [searchState, setSearchState] = useState<SearchState>({ at: 'idle' });
  const [slipFor, setSlipFor] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [formName, setFormName] = useState<string | null>(null);
  const [code, setCode] = useState('');
  const nothingFound = searchState.at === 'done' && searchState.result.hits.length === 0;

  const joinById = (marinaId: string, name: string) =>
    void action.run(async (): Promise<ActionResult> => {
      const answer = await joinMarinaById(vid, marinaId);
      if (answer.ok) return { ok: true, text: `Joined ${name}.` };
      if (answer.status === 403 && answer.code === 'marina_not_listed') {
        setFormName(name);
        setFormOpen(true);
        return null;
      }
      return { ok: false, text: refusalText(answer) };
    });

  const joinByCode = () =>
    void action.run(async (): Promise<ActionResult> => {
      const answer = await joinMarinaByCode(vid, code.trim());
      return answer.ok ? { ok: true, text: 'Joined the marina.' } : { ok: false, text: refusalText(answer) };
    });

  return (
    <section className="glass-card community-card marina-finder">
      <h3>{T.title}</h3>
      <p className="note">{T.intro}</p>
      <MarinaSearchField
        label="Your home marina"
        value={search}
        onChange={setSearch}
        onState={setSearchState}
        afterField={demo ? <DemoSocialNote /> : null}
        renderHit={(hit) => (
          <div className="community-card marina-hit">
            <div className="community-row">
              <span>{hitLine(hit)}</span>
              {!demo && hit.transientWelcome && (
                <button type="button" className="btn-secondary" onClick={() => setSlipFor(slipFor === hit.marinaId ? null : hit.marinaId)}>
                  Request a slip
                </button>
              )}
              {!demo && (
                <button type="button" className="btn-primary" disabled={action.busy} onClick={() => joinById(hit.marinaId, hit.name)}>
                  Join
                </button>
              )}
            </div>
            {slipFor === hit.marinaId && (
              <FinderSlipRequest vid={vid} marinaId={hit.marinaId} marinaName={hit.name} onClose={() => setSlipFor(null)} go={go} user={user} />
            )}
          </div>
        )}
      />
      {!demo && (
        <MarinaRequests
          vid={vid}
          startName={formName ?? search.trim()}
          emphasize={nothingFound}
          hasMarina={hasMarina}
          formOpen={formOpen}
          setFormOpen={(open) => {
            setFormOpen(open);
            if (!open) setFormName(null);
          }}
          onJoin={joinById}
          busy={action.busy}
        />
      )}
      {!demo && (
        <div className="community-card marina-code">
          <h4>Or join with a code</h4>
          <div className="community-row">
            <input
              className="form-input"
              aria-label="Marina code"
              placeholder="AB12"
              maxLength={5}
              value={code}
              onChange={(e) => setCode(typedCode(e.target.value))}
            />
            <button type="button" className="btn-primary" disabled={action.busy || !codeReady(code)} onClick={joinByCode}>
              Join
            </button>
          </div>
        </div>
      )}
      {isRealVessel(vid) && <HomeStationSection vid={vid} homeMarina={null} />}
      {!demo && (
        <div className="community-row">
          <button type="button" className="btn-secondary" onClick={() => go({ at: 'stays' })}>
            My stays ›
          </button>
          {!vessel.facility && (
            <button type="button" className="btn-secondary" onClick={() => go({ at: 'requests' })}>
              My requests ›
            </button>
          )}
        </div>
      )}
    </section>
  );
}
