// Everything the fake cloud holds: documents, the vessel secret store (kept apart from the
// documents, as the real one is: no read call reaches it), what it was asked, and the
// faults it was told to answer with.

import { DocumentStore } from './documents';

export interface VesselSecrets {
  devicePassword?: string;
  /** device id → snapshot as JSON text. */
  routerBackups: Map<string, string>;
  /** Who stored the first secret of a vessel the cloud does not know yet (a pending create). */
  claimedBy?: string;
}

export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  uid: string | null;
  body: unknown;
  status: number;
}

/** A fault answers matching requests instead of the handler. */
export interface Fault {
  /** Exact path (no query) to match; every path when absent. */
  path?: string;
  method?: string;
  /** How many requests it answers; default 1, Infinity for all. */
  times?: number;
  /** Answer with this status (default 500 when a body or html is given). */
  status?: number;
  /** A JSON body to answer. */
  json?: unknown;
  /** An HTML error page, as a proxy in front of the cloud answers. */
  html?: boolean;
  /** Wait this long before answering (the handler's answer, or the fault's). */
  delayMs?: number;
  /** Never answer; the connection stays open until the client gives up or the fake closes. */
  hang?: boolean;
  /** Close the connection without an answer. */
  drop?: boolean;
}

export class FakeCloudState {
  readonly docs = new DocumentStore();
  readonly secrets = new Map<string, VesselSecrets>();
  readonly requests: RecordedRequest[] = [];
  readonly faults: (Fault & { left: number })[] = [];
  /** The sign-in address of each uid whose token was seen (invitations are read by address). */
  readonly emails = new Map<string, string>();

  constructor(
    readonly projectId: string,
    readonly now: () => number,
  ) {}

  secretsOf(vid: string): VesselSecrets {
    let s = this.secrets.get(vid);
    if (!s) {
      s = { routerBackups: new Map() };
      this.secrets.set(vid, s);
    }
    return s;
  }

  addFault(fault: Fault): void {
    this.faults.push({ ...fault, left: fault.times ?? 1 });
  }

  /** The first fault that matches, counted as used. */
  takeFault(method: string, path: string): Fault | null {
    const i = this.faults.findIndex(
      (f) => f.left > 0 && (f.path === undefined || f.path === path) && (f.method === undefined || f.method === method),
    );
    if (i < 0) return null;
    const f = this.faults[i];
    f.left--;
    if (f.left <= 0) this.faults.splice(i, 1);
    return f;
  }

  reset(): void {
    this.docs.clear();
    this.secrets.clear();
    this.requests.length = 0;
    this.faults.length = 0;
  }
}
