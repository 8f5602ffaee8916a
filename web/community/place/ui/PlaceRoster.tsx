// A place's roster: its member vessels with their photo and card line as this vessel sees
// them, the "your vessel" and "admin" tags, and on a dock each boat's slip (a field for the
// dock's administrators, saved when it loses focus).

import { useState } from 'react';

import type { Place } from '../../../core/store/places';
import { DemoSocialNote } from '../../ui/DemoSocialNote';
import { useVesselCard, useVesselPhoto } from '../../profile/photoCache';
import { vesselCardSummary } from '../../profile/profileRecords';
import { setSlip } from '../placeCalls';
import { ReportButton } from '../../safety/ui/ReportDialog';
import { OutcomeLine } from '../../ui/OutcomeLine';
import { useCardAction } from '../../ui/useCardAction';
import { PLACE_TEXTS as T } from '../placeTexts';

export interface PlaceRosterProps {
  place: Place;
  vid: string;
  demo: boolean;
  isAdmin: boolean;
}

const SLIP_MAX = 24;

function SlipField({ place, member, name, vid }: { place: Place; member: string; name: string; vid: string }) {
  const stored = place.slips[member] ?? '';
  const [text, setText] = useState(stored);
  const { busy, line, run } = useCardAction();
  const save = () => {
    const next = text.trim();
    if (next === stored.trim()) return;
    void run(async () => {
      const r = await setSlip(vid, place.id, member, next);
      return r.ok ? { ok: true, text: next ? T.slipSaved : T.slipCleared } : { ok: false, text: r.error || T.couldNotSave };
    });
  };
  return (
    <span className="place-slip">
      <input
        type="text"
        placeholder={T.slipPlaceholder}
        aria-label={T.slipFor(name)}
        maxLength={SLIP_MAX}
        value={text}
        disabled={busy}
        onChange={(e) => setText(e.target.value)}
        onBlur={save}
      />
      <OutcomeLine line={line} />
    </span>
  );
}

function RosterRow({ place, member, vid, demo, isAdmin }: PlaceRosterProps & { member: string }) {
  const photo = useVesselPhoto(member, vid || null);
  const card = useVesselCard(member, vid || null);
  const name = place.names[member] || member;
  const mine = member === vid;
  const slip = place.slips[member] ?? '';
  const summary = card ? vesselCardSummary(card) : '';
  return (
    <li className="place-roster-row" data-testid={`roster-${member}`}>
      {photo ? <img className="place-roster-photo" src={photo} alt="" width={28} height={28} /> : <span className="place-roster-photo">🛥</span>}
      <span className="place-roster-name">{mine ? <strong>{name}</strong> : name}</span>
      {mine && <span className="community-chip">{T.yourVessel}</span>}
      {place.adminVids.includes(member) && <span className="community-chip">{T.admin}</span>}
      {summary && <span className="note">{summary}</span>}
      {!mine && <ReportButton what="vessel" target={{ type: 'vesselProfile', vid: member }} myVid={vid || null} blockVid={member} blockName={name} />}
      {place.kind === 'dock' &&
        (isAdmin && !demo ? (
          <SlipField place={place} member={member} name={name} vid={vid} />
        ) : (
          slip && <span aria-label={T.slipLabel(slip)}>{T.slipShown(slip)}</span>
        ))}
    </li>
  );
}

export function PlaceRoster(props: PlaceRosterProps) {
  const { place, demo, isAdmin } = props;
  const members = place.vehicleIds;
  return (
    <div className="place-roster">
      {members.length === 0 ? <p className="note">{T.noBoats}</p> : <p>{T.belongHere(members.length)}</p>}
      {place.kind === 'dock' && isAdmin && demo && <DemoSocialNote />}
      <ul className="place-roster-list">
        {members.map((m) => (
          <RosterRow key={m} {...props} member={m} />
        ))}
      </ul>
    </div>
  );
}
