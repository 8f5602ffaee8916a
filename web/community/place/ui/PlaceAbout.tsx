// A place's About section: arrivals and departures (and the place's position for its
// administrators), sharing alarms with the marina's staff, the Home Station, services, stays
// and away windows, the docks of a marina, the dock invitation, and leaving.

import { useEffect, useState, type ReactNode } from 'react';

import type { SocialRoute } from '../../../core/alerts/index';
import { ALERT_CATEGORIES } from '../../../core/alerts/categories';
import { WINDOW_EVENTS, onWindowEvent } from '../../../core/base/windowEvents';
import { isMissingRouteError, NEXT_SERVER_UPDATE_TEXT } from '../../../core/cloud/docksApi';
import type { Place } from '../../../core/store/places';
import { readVehicleLocation } from '../../../core/store/vehicleLocation';
import { communityEnvironment } from '../../communityEnvironment';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { isOwnerOrCoownerHere } from '../../profile/statusPage';
import {
  announce,
  dockCode,
  emptyDocks,
  grantMarinaWatch,
  joinDock,
  leavePlace,
  locatePlace,
  restartDock,
  revokeMarinaWatch,
  startDock,
} from '../placeCalls';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction, type ActionResult } from '../../ui/useCardAction';
import type { PortAction } from '../../port/portRouteProps';
import { MarinaServices } from '../../services/ui/MarinaServices';
import { AwayWindows } from '../../stays/ui/AwayWindows';
import { SlipRequestForm, type SlipAccount } from '../../stays/ui/SlipRequestForm';
import { aboutSections, type VesselKind } from '../about';
import { grantAfterSave, MARINA_WATCH_CATEGORIES, PICK_ONE_TEXT, sharingSaveChoice, type MarinaWatchGrant } from '../alarmSharing';
import { dockDisplayName, parseEmptyDocks, restartableDocks, type EmptyDockSummary } from '../docks';
import { PLACE_TEXTS as T } from '../placeTexts';
import { usePresence, useMarinaGrant } from '../usePlaceData';
import { counted } from '../words';

export interface PlaceAboutProps {
  place: Place;
  /** The place's name as the sections say it. */
  label: string;
  vid: string;
  vessel: VesselKind;
  isAdmin: boolean;
  /** The vessel's dock in this marina, when it has one. */
  myDock: Place | null;
  action: PortAction;
  go(route: SocialRoute): void;
  /** The Home Station section of this marina (drawn by Home Port), when there is one. */
  homeStation?: ReactNode;
  /** The signed-in user a slip request's contact is prefilled from. */
  user?: SlipAccount | null;
}

function useOwnerOrCoowner(): boolean {
  const [may, setMay] = useState(isOwnerOrCoownerHere);
  useEffect(() => {
    const again = () => setMay(isOwnerOrCoownerHere());
    const stops = [onWindowEvent(WINDOW_EVENTS.roleUpdated, again), onWindowEvent(WINDOW_EVENTS.settingsUpdated, again)];
    return () => stops.forEach((s) => s());
  }, []);
  return may;
}

export function PlaceAbout(props: PlaceAboutProps) {
  const { place, vid, vessel, isAdmin, myDock, go, user = null } = props;
  const sections = aboutSections({
    kind: place.kind,
    member: !!vid && place.vehicleIds.includes(vid),
    vessel,
    isAdmin,
    transientWelcome: place.transientWelcome,
    hasOwnDock: !!myDock,
  });
  const parts: Record<string, ReactNode> = {
    arrivals: <ArrivalsSection {...props} />,
    alarmSharing: <MarinaAlarmSharing vid={vid} marinaId={place.id} marinaName={place.label} />,
    homeStation: props.homeStation ?? null,
    services: (
      <>
        <MarinaServices vid={vid} marinaId={place.id} marinaName={place.label} variant="section" />
        <section className="community-card" aria-label={T.myRequests}>
          <h4>{T.myRequests}</h4>
          <button type="button" className="btn-secondary" onClick={() => go({ at: 'requests', marinaId: place.id })}>
            {T.serviceRequests}
          </button>
        </section>
      </>
    ),
    slipRequest: <SlipRequestForm vid={vid} marinaId={place.id} marinaName={place.label} onOpenStays={() => go({ at: 'stays' })} user={user} />,
    awayWindows: <AwayWindows vid={vid} marinaId={place.id} marinaName={place.label} />,
    stays: (
      <section className="community-card" aria-label={T.myStays}>
        <h4>{T.myStays}</h4>
        <button type="button" className="btn-secondary" onClick={() => go({ at: 'stays' })}>
          {T.staysLink}
        </button>
      </section>
    ),
    dockInvite: <DockInvite dockId={place.id} vid={vid} demo={vessel === 'demo'} />,
    docks: <MarinaDocks {...props} />,
    leave: <LeavePlace {...props} />,
  };
  return (
    <div className="place-about">
      {sections.map((s) => (
        <div key={s}>{parts[s]}</div>
      ))}
    </div>
  );
}

export function ArrivalsSection({ place, label, vid, vessel, isAdmin }: PlaceAboutProps) {
  const presence = usePresence(place.kind, place.id, vid);
  const [shown, setShown] = useState<boolean | null>(null);
  const { busy, line, setLine, run } = useCardAction();
  const locating = useCardAction();
  const on = shown ?? presence ?? false;
  const what = vid ? 'vessel' : 'device';
  const change = (next: boolean) =>
    run(async () => {
      const r = await announce(vid, { kind: place.kind, id: place.id }, next);
      if (!r.ok) return { ok: false, text: r.error || T.couldNotChange };
      setShown(next);
      setLine(null);
      return null;
    });
  const locate = () =>
    locating.run(async (): Promise<ActionResult> => {
      const fix = readVehicleLocation();
      if (!fix) return { ok: false, text: T.noFix };
      const r = await locatePlace(vid, { kind: place.kind, id: place.id }, fix.lat, fix.lon);
      return r.ok ? { ok: true, text: T.located(what) } : { ok: false, text: r.error || T.couldNotLocate };
    });
  return (
    <section className="community-card" aria-label={T.arrivalsTitle}>
      <h4>{T.arrivalsTitle}</h4>
      {place.located ? (
        vid ? (
          vessel === 'demo' ? (
            <DemoSocialNote />
          ) : (
            <>
              <label className="community-row">
                <input type="checkbox" role="switch" checked={on} disabled={busy || presence === undefined} onChange={(e) => void change(e.target.checked)} />
                {T.announceSwitch(label)}
              </label>
              <p className="note">{T.announceNote}</p>
            </>
          )
        ) : (
          <p className="note">{T.othersChoose}</p>
        )
      ) : (
        <p className="note">{isAdmin ? T.noPositionAdmin(label) : T.noPositionOthers(label)}</p>
      )}
      <OutcomeLine line={line} />
      {isAdmin && vessel !== 'demo' && (
        <>
          <button type="button" className="btn-secondary" disabled={locating.busy} onClick={() => void locate()}>
            {place.located ? T.moveToPosition(what) : T.usePosition(what)}
          </button>
          <OutcomeLine line={locating.line} />
        </>
      )}
    </section>
  );
}

const CATEGORY_INFO = new Map(ALERT_CATEGORIES.map((c) => [c.key, c]));

interface SharingEditState {
  on: boolean;
  categories: string[];
  shareDeviceHealth?: boolean;
}

export function MarinaAlarmSharing({ vid, marinaId, marinaName }: { vid: string; marinaId: string; marinaName: string }) {
  const stored = useMarinaGrant(vid, marinaId);
  // What this screen saved last, until the document catches up.
  const [local, setLocal] = useState<{ base: MarinaWatchGrant | null | undefined; grant: MarinaWatchGrant | null } | null>(null);
  const grant = local && local.base === stored ? local.grant : (stored ?? null);
  const [edit, setEdit] = useState<SharingEditState | null>(null);
  const { busy, line, setLine, run } = useCardAction();
  const mayChange = useOwnerOrCoowner();
  const name = marinaName.trim();
  const disabled = stored === undefined || busy || !mayChange;

  const on = edit ? edit.on : !!grant && grant.categories.length > 0;
  const categories = edit ? edit.categories : (grant?.categories ?? []);
  const health = edit?.shareDeviceHealth ?? grant?.shareDeviceHealth ?? false;
  const choice = edit ? sharingSaveChoice(grant, edit) : { action: 'none' as const };

  const change = (next: Partial<SharingEditState>) => {
    setLine(null);
    setEdit({ on, categories: [...categories], ...(edit?.shareDeviceHealth !== undefined ? { shareDeviceHealth: edit.shareDeviceHealth } : {}), ...next });
  };
  const failure = (r: { status: number; error: string; ok: false }) =>
    ({ ok: false, text: isMissingRouteError(r) ? NEXT_SERVER_UPDATE_TEXT : r.error || T.couldNotSave }) as const;

  const revoke = () =>
    run(async (): Promise<ActionResult> => {
      const r = await revokeMarinaWatch(vid, marinaId);
      if (!r.ok) return failure(r);
      setLocal({ base: stored, grant: null });
      setEdit(null);
      return { ok: true, text: T.revoked(name || 'The marina') };
    });
  const save = () =>
    run(async (): Promise<ActionResult> => {
      if (choice.action === 'revoke') {
        const r = await revokeMarinaWatch(vid, marinaId);
        if (!r.ok) return failure(r);
        setLocal({ base: stored, grant: null });
        setEdit(null);
        return { ok: true, text: T.revoked(name || 'The marina') };
      }
      if (choice.action !== 'grant') return null;
      const r = await grantMarinaWatch(vid, marinaId, choice.categories, choice.shareDeviceHealth);
      if (!r.ok) return failure(r);
      const after = grantAfterSave(grant, marinaId, marinaName, choice, r, communityEnvironment().clock.now());
      setLocal({ base: stored, grant: after.grant });
      setEdit(null);
      return after.healthUnconfirmed ? { ok: false, text: NEXT_SERVER_UPDATE_TEXT } : { ok: true, text: T.saved };
    });

  const region = T.sharingRegion(name);
  return (
    <section className="community-card" role="region" aria-label={region}>
      <h4>{region}</h4>
      {!mayChange && <p className="note">{T.ownersOnly}</p>}
      <p className="note">{T.sharingText}</p>
      <label className="community-row">
        <input
          type="checkbox"
          role="switch"
          checked={on}
          disabled={disabled}
          onChange={(e) => change(e.target.checked ? { on: true } : { on: false, categories: [] })}
        />
        {T.shareSwitch(name || 'the marina')}
      </label>
      {on && (
        <fieldset className="place-categories">
          <legend>{T.whichAlarms}</legend>
          {MARINA_WATCH_CATEGORIES.map((key) => {
            const info = CATEGORY_INFO.get(key);
            return (
              <label key={key} className="place-category">
                <input
                  type="checkbox"
                  checked={categories.includes(key)}
                  disabled={disabled}
                  onChange={(e) =>
                    change({ categories: MARINA_WATCH_CATEGORIES.filter((c) => (c === key ? e.target.checked : categories.includes(c))) })
                  }
                />
                <span>
                  <strong>{info?.label ?? key}</strong>
                  <span className="note">{` ${info?.description ?? ''}`}</span>
                </span>
              </label>
            );
          })}
          <label className="place-category">
            <input
              type="checkbox"
              checked={health}
              disabled={disabled || categories.length === 0}
              onChange={(e) => change({ shareDeviceHealth: e.target.checked })}
            />
            <span>
              <strong>{T.shareHealth(name || 'the marina')}</strong>
              <span className="note">{` ${T.healthText(name)}`}</span>
            </span>
          </label>
        </fieldset>
      )}
      {edit && choice.action !== 'none' && (
        <div className="community-row">
          <button type="button" className="btn-primary" disabled={disabled || choice.action === 'pickOne'} onClick={() => void save()}>
            {T.save}
          </button>
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setEdit(null)}>
            {T.cancel}
          </button>
        </div>
      )}
      {edit && choice.action === 'none' && (
        <div className="community-row">
          <button type="button" className="btn-secondary" disabled={busy} onClick={() => setEdit(null)}>
            {T.cancel}
          </button>
        </div>
      )}
      {choice.action === 'pickOne' && <p className="note">{PICK_ONE_TEXT}</p>}
      {!edit && grant && (
        <button type="button" className="btn-secondary" disabled={disabled} onClick={() => void revoke()}>
          {T.stopSharing}
        </button>
      )}
      <OutcomeLine line={line} />
    </section>
  );
}

const CODE_MAX = 5;

function CodeJoin({ busy, onJoin }: { busy: boolean; onJoin(code: string): void }) {
  const [code, setCode] = useState('');
  const trimmed = code.trim();
  return (
    <div className="community-row">
      <span>{T.orJoinWithCode}</span>
      <input type="text" placeholder={T.codePlaceholder} aria-label={T.orJoinWithCode} maxLength={CODE_MAX} value={code} onChange={(e) => setCode(e.target.value.toUpperCase())} />
      <button type="button" className="btn-secondary" disabled={busy || trimmed.length < 4} onClick={() => onJoin(trimmed)}>
        {T.join}
      </button>
    </div>
  );
}

export function MarinaDocks({ place, vid, vessel, myDock, action, go }: PlaceAboutProps) {
  const [label, setLabel] = useState('');
  // Kept here: once restarted the dock is the vessel's own, and the code can still be shared.
  const [restarted, setRestarted] = useState<{ dockId: string; name: string } | null>(null);
  const run = (fn: () => Promise<{ ok: boolean; error?: string }>, done: string) =>
    action.run(async () => {
      const r = await fn();
      return r.ok ? { ok: true, text: done } : { ok: false, text: (r as { error?: string }).error || 'Something went wrong.' };
    });
  let body: ReactNode;
  if (myDock) {
    body = (
      <button type="button" className="btn-secondary" onClick={() => go({ at: 'place', kind: 'dock', id: myDock.id, section: 'board' })}>
        {`🛟 ${dockDisplayName(myDock.marinaName, myDock.label)} · ${counted(myDock.vessels, 'vessels')} ›`}
      </button>
    );
  } else if (vessel === 'demo') {
    body = <DemoSocialNote />;
  } else {
    body = (
      <>
        <div className="community-row">
          <span>{T.startOne}</span>
          <input type="text" placeholder={T.dockPlaceholder} aria-label={T.startOne} maxLength={40} value={label} onChange={(e) => setLabel(e.target.value)} />
          <button
            type="button"
            className="btn-secondary"
            disabled={action.busy || label.trim() === ''}
            onClick={() => void run(() => startDock(vid, place.id, label.trim()), T.dockStarted)}
          >
            {T.start}
          </button>
        </div>
        <CodeJoin busy={action.busy} onJoin={(code) => void run(() => joinDock(vid, code), T.joinedDock)} />
        {!restarted && <RestartEmptyDock marinaId={place.id} vid={vid} onRestarted={setRestarted} />}
      </>
    );
  }
  return (
    <section className="community-card" aria-label={T.docksTitle}>
      <h4>{T.docksTitle}</h4>
      {body}
      {restarted && <RestartedDock dockId={restarted.dockId} name={restarted.name} vid={vid} />}
    </section>
  );
}

/** After a restart: the dock is this vessel's now, and a join code can be shared. */
function RestartedDock({ dockId, name, vid }: { dockId: string; name: string; vid: string }) {
  const [code, setCode] = useState<string | null>(null);
  const { busy, line, run } = useCardAction();
  return (
    <div className="place-restart">
      <p role="status">{T.restarted(name)}</p>
      {code ? (
        <p>
          {`${T.code} `}
          <strong className="place-code">{code}</strong>
        </p>
      ) : (
        <button
          type="button"
          className="btn-secondary"
          disabled={busy}
          onClick={() =>
            void run(async () => {
              const r = await dockCode(vid, dockId);
              if (r.ok && typeof r.code === 'string' && r.code) {
                setCode(r.code);
                return null;
              }
              return { ok: false, text: T.couldNotGetCode };
            })
          }
        >
          {T.shareJoinCode}
        </button>
      )}
      <OutcomeLine line={line} />
    </div>
  );
}

const isUnknownDockRoute = (r: { ok: boolean; status?: number; error?: string }) =>
  !r.ok && r.status === 404 && /unknown dock route/i.test(r.error ?? '');

export function RestartEmptyDock({ marinaId, vid, onRestarted }: { marinaId: string; vid: string; onRestarted(dock: { dockId: string; name: string }): void }) {
  const [docks, setDocks] = useState<EmptyDockSummary[] | null>(null);
  const [hidden, setHidden] = useState(false);
  const { busy, line, setLine, run } = useCardAction();
  const [reads, setReads] = useState(0);
  useEffect(() => {
    let live = true;
    void emptyDocks(vid, marinaId).then((r) => {
      if (!live) return;
      if (isUnknownDockRoute(r)) setHidden(true);
      setDocks(r.ok ? restartableDocks(parseEmptyDocks(r)) : []);
    });
    return () => {
      live = false;
    };
  }, [vid, marinaId, reads]);

  if (hidden || !docks || docks.length === 0) return <OutcomeLine line={line} />;
  return (
    <ul className="place-restart">
      {docks.map((d) => (
        <li key={d.dockId}>
          <span>{`🛟 ${d.name}`}</span>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                const r = await restartDock(vid, d.dockId);
                if (r.ok) {
                  setLine(null);
                  onRestarted({ dockId: d.dockId, name: typeof r.name === 'string' && r.name ? r.name : d.name });
                  return null;
                }
                if (isUnknownDockRoute(r)) {
                  setHidden(true);
                  return null;
                }
                setReads((n) => n + 1);
                return { ok: false, text: r.error || T.couldNotRestart };
              })
            }
          >
            {T.restartHint}
          </button>
        </li>
      ))}
      <OutcomeLine line={line} />
    </ul>
  );
}

export function DockInvite({ dockId, vid, demo }: { dockId: string; vid: string; demo: boolean }) {
  const [code, setCode] = useState<string | null>(null);
  const { busy, line, run } = useCardAction();
  return (
    <section className="community-card" aria-label={T.inviteTitle}>
      <h4>{T.inviteTitle}</h4>
      {demo ? (
        <DemoSocialNote />
      ) : (
        <>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                const r = await dockCode(vid, dockId);
                if (r.ok && typeof r.code === 'string' && r.code) {
                  setCode(r.code);
                  return null;
                }
                return { ok: false, text: (!r.ok && r.error) || T.couldNotGetCode };
              })
            }
          >
            {T.getDockCode}
          </button>
          {code && (
            <p>
              {`${T.code} `}
              <strong className="place-code">{code}</strong>
            </p>
          )}
          <OutcomeLine line={line} />
        </>
      )}
    </section>
  );
}

export function LeavePlace({ place, vid, vessel, myDock, action }: PlaceAboutProps) {
  const [asking, setAsking] = useState(false);
  const kind = place.kind;
  const marina = kind === 'marina' ? place.label || 'this marina' : place.marinaName || 'the marina';
  let body: ReactNode;
  if (vessel === 'demo') {
    body = <DemoSocialNote />;
  } else if (kind === 'marina' && myDock) {
    body = <p className="note">{T.leaveDockFirst(marina, myDock.label)}</p>;
  } else if (!asking) {
    body = (
      <button type="button" className="btn-secondary" disabled={action.busy} onClick={() => setAsking(true)}>
        {T.leaveButton(kind)}
      </button>
    );
  } else {
    body = (
      <>
        <p>{kind === 'marina' ? T.leaveMarinaAsk(marina) : T.leaveDockAsk}</p>
        <div className="community-row">
          <button type="button" className="btn-secondary" onClick={() => setAsking(false)}>
            {T.cancel}
          </button>
          <button
            type="button"
            className="btn-primary"
            disabled={action.busy}
            onClick={() =>
              void action.run(async () => {
                const r = await leavePlace(vid, { kind, id: place.id });
                return r.ok ? { ok: true, text: kind === 'marina' ? T.leftMarina : T.leftDock } : { ok: false, text: r.error || 'Something went wrong.' };
              })
            }
          >
            {T.leave}
          </button>
        </div>
      </>
    );
  }
  return (
    <section className="community-card" aria-label={T.leaveTitle(kind)}>
      <h4>{T.leaveTitle(kind)}</h4>
      {body}
    </section>
  );
}
