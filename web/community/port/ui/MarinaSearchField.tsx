// The marina search: a name field searched 300 ms after the last change (from 3 trimmed
// characters); only the answer for the text now in the field is shown. What a hit offers
// is the caller's (`renderHit`); the credit line and the "no marina" sentence are drawn here.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { communityEnvironment } from '../../communityEnvironment';
import { searchMarinas } from '../marinaCalls';
import type { MarinaHit, MarinaSearchResult } from '../marinaRecords';

export const SEARCH_DELAY_MS = 300;
export const SEARCH_MIN_CHARS = 3;
export const SEARCH_MAX_CHARS = 60;
export const NO_MARINA_TEXT = 'No marina by that name on Quaybright yet.';

export type SearchState =
  | { at: 'idle' }
  | { at: 'searching'; text: string }
  | { at: 'done'; text: string; result: MarinaSearchResult }
  | { at: 'failed'; text: string; error: string };

/** Searches the trimmed `text` after the pause; answers for an older text are dropped. */
export function useMarinaSearch(text: string): SearchState {
  const [state, setState] = useState<SearchState>({ at: 'idle' });
  const latest = useRef(text);
  latest.current = text.trim();
  useEffect(() => {
    const want = text.trim();
    if (want.length < SEARCH_MIN_CHARS) {
      setState({ at: 'idle' });
      return undefined;
    }
    const clock = communityEnvironment().clock;
    let live = true;
    const timer = clock.setTimeout(() => {
      setState({ at: 'searching', text: want });
      void searchMarinas(want).then((answer) => {
        if (!live || latest.current !== want) return;
        setState(answer.ok ? { at: 'done', text: want, result: answer } : { at: 'failed', text: want, error: answer.error });
      });
    }, SEARCH_DELAY_MS);
    return () => {
      live = false;
      clock.clearTimeout(timer);
    };
  }, [text]);
  return state;
}

export function MarinaSearchCredit({ attribution }: { attribution: string | null }) {
  if (!attribution) return null;
  return (
    <p className="note marina-search-credit" data-testid="marina-search-credit">
      {attribution}
    </p>
  );
}

export interface MarinaSearchFieldProps {
  label: string;
  value: string;
  onChange(text: string): void;
  /** Drawn right after the field (the demo note). */
  afterField?: ReactNode;
  renderHit(hit: MarinaHit): ReactNode;
  /** Told the state of the search for the text in the field. */
  onState?(state: SearchState): void;
}

export function MarinaSearchField({ label, value, onChange, afterField, renderHit, onState }: MarinaSearchFieldProps) {
  const state = useMarinaSearch(value);
  const told = useRef(onState);
  told.current = onState;
  useEffect(() => told.current?.(state), [state]);
  return (
    <div className="community-card marina-search">
      <label className="community-fieldset">
        <span>{label}</span>
        <input
          className="form-input"
          placeholder="Search by name…"
          maxLength={SEARCH_MAX_CHARS}
          value={value}
          onChange={(e) => onChange(e.target.value.slice(0, SEARCH_MAX_CHARS))}
        />
      </label>
      {afterField}
      {state.at === 'searching' && <p className="note">Searching…</p>}
      {state.at === 'failed' && (
        <p role="alert" className="community-outcome-error">
          {state.error}
        </p>
      )}
      {state.at === 'done' && (
        <>
          {state.result.hits.length === 0 ? (
            <p className="note">{NO_MARINA_TEXT}</p>
          ) : (
            <ul className="marina-hits">
              {state.result.hits.map((hit) => (
                <li key={hit.marinaId}>{renderHit(hit)}</li>
              ))}
            </ul>
          )}
          {state.result.hits.length > 0 && <MarinaSearchCredit attribution={state.result.attribution} />}
        </>
      )}
    </div>
  );
}
