// A marina's services for a vessel berthed or staying there: the catalogue as a grid of
// buttons, each opening its request form below; or the reason there is no list.

import { useEffect, useState } from 'react';

import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT, type DocksFailure } from '../../../core/cloud/docksApi';
import { listServices } from '../serviceCalls';
import { hoursAndPrice, type Catalogue, type ServiceEntry } from '../catalogue';
import { answerSentence, isNotOffered, SERVICE_TEXTS } from '../requestRecords';
import { ServiceRequestForm } from './ServiceRequestForm';

export interface MarinaServicesProps {
  vid: string;
  marinaId: string;
  marinaName?: string;
  /** `section`: inside a marina's About, shown only with a list; `screen`: its own screen. */
  variant: 'section' | 'screen';
  /** Opens "My requests"; offered on the screen. */
  onOpenRequests?: () => void;
}

/** Why a catalogue answer shows no list, or null when it shows one. */
export function catalogueReason(answer: ({ ok: true } & Catalogue) | DocksFailure): string | null {
  if (!answer.ok) {
    if (isMissingRouteError(answer)) return NEXT_SERVER_UPDATE_TEXT;
    if (isNotOffered(answer)) return SERVICE_TEXTS.notOffered;
    if (answer.status === 403) return 'Marina services are for boats berthed or staying at this marina.';
    return answerSentence(answer) ?? 'Could not load the marina’s services.';
  }
  if (!answer.available) return SERVICE_TEXTS.notOffered;
  if (answer.entries.length === 0) return 'This marina has not listed any services yet.';
  return null;
}

type Loaded = { entries: ServiceEntry[]; marinaName: string; reason: string | null } | null;
type Line = { ok: boolean; text: string } | null;

export function MarinaServices({ vid, marinaId, marinaName = '', variant, onOpenRequests }: MarinaServicesProps) {
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [openKind, setOpenKind] = useState<string | null>(null);
  const [line, setLine] = useState<Line>(null);

  useEffect(() => {
    let live = true;
    setLoaded(null);
    void listServices(vid, marinaId).then((a) => {
      if (!live) return;
      setLoaded({ entries: a.ok ? a.entries : [], marinaName: a.ok ? a.marinaName : '', reason: catalogueReason(a) });
    });
    return () => {
      live = false;
    };
  }, [vid, marinaId]);

  const name = marinaName || loaded?.marinaName || '';
  if (variant === 'section' && (loaded === null || loaded.reason !== null)) return null;

  const open = loaded?.entries.find((e) => e.kind === openKind) ?? null;
  const body =
    loaded === null ? (
      <p role="status" className="note">
        Loading…
      </p>
    ) : loaded.reason !== null ? (
      <p role="status" className="note">
        {loaded.reason}
      </p>
    ) : (
      <>
        <div className="service-grid">
          {loaded.entries.map((e) => (
            <button
              key={e.kind}
              type="button"
              className="btn-secondary service-tile"
              aria-pressed={openKind === e.kind}
              onClick={() => {
                setLine(null);
                setOpenKind((k) => (k === e.kind ? null : e.kind));
              }}
            >
              <strong>{e.label}</strong>
              {e.description && <span className="note">{e.description}</span>}
              {hoursAndPrice(e) && <span className="note">{hoursAndPrice(e)}</span>}
            </button>
          ))}
        </div>
        {open && (
          <ServiceRequestForm
            key={open.kind}
            vid={vid}
            marinaId={marinaId}
            marinaName={name}
            entry={open}
            onSent={() => {
              setOpenKind(null);
              setLine({ ok: true, text: `Request sent to ${name || 'the marina'}. You’ll be notified as it moves along.` });
            }}
            onNotOffered={() => {
              setOpenKind(null);
              setLine({ ok: false, text: SERVICE_TEXTS.notOffered });
            }}
            onCancel={() => setOpenKind(null)}
          />
        )}
      </>
    );

  return (
    <section className="glass-card community-card" aria-label={variant === 'screen' ? `Marina services · ${name}` : 'Marina services'}>
      {variant === 'screen' ? <h2>Marina services · {name}</h2> : <h3>Marina services</h3>}
      {body}
      {line && (
        <p role={line.ok ? 'status' : 'alert'} className={line.ok ? 'community-outcome-ok' : 'community-outcome-error'}>
          {line.text}
        </p>
      )}
      {variant === 'screen' && onOpenRequests && (
        <div className="community-row">
          <button type="button" className="btn-secondary" onClick={onOpenRequests}>
            My requests ›
          </button>
        </div>
      )}
    </section>
  );
}
