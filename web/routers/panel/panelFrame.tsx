// What the router panel lends its sections: the session wrapper, the message line, the
// permission rule, the snapshot capture and the record update; the section frame
// (collapsed with a summary, loaded the first time it opens); and the small helpers the
// sections share (a wait on the routers' clock, a record field as text).

import { createContext, useContext, useRef, useState, type ReactNode } from 'react';

import type { DeviceRecord } from '../../core/store/VehicleManager';
import type { RouterCredential, RouterDriver, RouterSession } from '../drivers/types';
import { routersEnvironment } from '../routersEnvironment';
import type { SnapshotInput } from '../snapshots';

/** Waits on the routers' clock (a router that was just changed is read back after a while). */
export const sleep = (ms: number) => new Promise<void>((resolve) => routersEnvironment().common.clock.setTimeout(resolve, ms));

/** A record field as text; anything but a text is empty. */
export const stringOf = (v: unknown): string => (typeof v === 'string' ? v : '');

export interface PanelTools {
  device: DeviceRecord;
  driver: RouterDriver;
  busy: boolean;
  /** The member may change router settings. */
  may: boolean;
  /** Runs a driver action through the session wrapper; answers its value, or null after a failure it has reported. */
  act<T>(work: (s: RouterSession, credential: RouterCredential) => Promise<T>): Promise<T | null>;
  /**
   * Runs an SSH action with the router's saved password, without signing in through its
   * agent's door (an agent that stopped is often why the action is needed); answers its
   * value, or null after saying the password is needed and opening the prompt.
   */
  overSsh<T>(work: (password: string) => Promise<T>): Promise<T | null>;
  say(ok: boolean, text: string): void;
  /** Records a successful read in the router's settings snapshot. */
  capture(input: Omit<SnapshotInput, 'deviceId'>): void;
  /** Changes this router's record (and hands the list to the host). */
  patchRecord(fields: Record<string, unknown>): void;
  /** Changes every record at once. */
  setAll(update: (devices: DeviceRecord[]) => DeviceRecord[]): void;
}

export const PanelContext = createContext<PanelTools | null>(null);

export function usePanel(): PanelTools {
  const tools = useContext(PanelContext);
  if (!tools) throw new Error('A router panel section is drawn outside its panel.');
  return tools;
}

export function Section({
  icon,
  title,
  summary,
  onFirstOpen,
  children,
}: {
  icon: string;
  title: string;
  summary?: string | null;
  onFirstOpen?: () => void;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const opened = useRef(false);
  return (
    <div className="router-section">
      <button
        type="button"
        className="router-section-head"
        aria-expanded={open}
        onClick={() => {
          const next = !open;
          setOpen(next);
          if (next && !opened.current) {
            opened.current = true;
            onFirstOpen?.();
          }
        }}
      >
        {icon} {title}
        {!open && summary ? <span className="form-hint"> — {summary}</span> : null}
      </button>
      {open && <div className="router-section-body">{children}</div>}
    </div>
  );
}

/** A button that asks first: the question, then "yes" or "Cancel". */
export function Confirm({
  label,
  question,
  yes,
  disabled,
  onYes,
}: {
  label: string;
  question: ReactNode;
  yes: string;
  disabled?: boolean;
  onYes(): void;
}) {
  const [asking, setAsking] = useState(false);
  if (!asking) {
    return (
      <button type="button" className="btn-secondary" disabled={disabled} onClick={() => setAsking(true)}>
        {label}
      </button>
    );
  }
  return (
    <div className="router-confirm">
      <div>{question}</div>
      <button
        type="button"
        className="btn-primary"
        disabled={disabled}
        onClick={() => {
          setAsking(false);
          onYes();
        }}
      >
        {yes}
      </button>
      <button type="button" className="btn-secondary" onClick={() => setAsking(false)}>
        Cancel
      </button>
    </div>
  );
}
