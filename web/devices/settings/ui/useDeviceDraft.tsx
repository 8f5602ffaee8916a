// A draft of some fields of one device record: edits stay in the draft until "Save" writes
// them into the record (the device list is read again and saved whole), "✓ Saved" shows for
// a moment after, and the bar says when there are unsaved changes.

import { useEffect, useRef, useState } from 'react';

import type { DeviceRecord } from '../../../core/store/VehicleManager';

export const SAVED_FLASH_MS = 1800;

export interface DeviceDraft {
  value<T = unknown>(field: string): T;
  set(field: string, value: unknown): void;
  dirty: boolean;
  saved: boolean;
  save(): void;
  discard(): void;
}

type SetDevices = (update: (devices: DeviceRecord[]) => DeviceRecord[]) => void;

/** Fields set to undefined are removed from the record on save. */
export function useDeviceDraft(record: DeviceRecord, setDevices: SetDevices): DeviceDraft {
  const [edits, setEdits] = useState<Record<string, unknown>>({});
  const [saved, setSaved] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const dirty = Object.keys(edits).some((k) => edits[k] !== record[k]);
  return {
    value: <T,>(field: string) => (field in edits ? edits[field] : record[field]) as T,
    set: (field, value) => {
      setSaved(false);
      setEdits((e) => ({ ...e, [field]: value }));
    },
    dirty,
    saved,
    save: () => {
      if (!dirty) return;
      const patch = edits;
      setDevices((devices) =>
        devices.map((d) => {
          if (d.id !== record.id) return d;
          const next: Record<string, unknown> = { ...d, ...patch };
          for (const k of Object.keys(patch)) if (patch[k] === undefined) delete next[k];
          return next as DeviceRecord;
        }),
      );
      setEdits({});
      setSaved(true);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setSaved(false), SAVED_FLASH_MS);
    },
    discard: () => setEdits({}),
  };
}

export function DraftBar({ draft, note }: { draft: DeviceDraft; note?: string }) {
  return (
    <div className="draft-bar">
      <button type="button" className="btn-primary" disabled={!draft.dirty} onClick={draft.save}>
        Save
      </button>
      {draft.dirty && <span className="note">Unsaved changes</span>}
      {!draft.dirty && draft.saved && <span className="note">✓ Saved</span>}
      {!draft.dirty && !draft.saved && note && <span className="form-hint">{note}</span>}
    </div>
  );
}
