// The documents of every topic the page holds, with the topic's status, position (epoch and
// sequence) and gaps. Server frames are applied here; listeners get a new view on each change.
// A patch costs what it changed, not what the topic holds: the documents are changed in
// place, each view names the paths its change touched, and the documents of one collection
// are found without walking the others.

import {
  mergeParams,
  sameParams,
  topCollection,
  type FeedDoc,
  type FeedParams,
  type FeedPosition,
  type Topic,
} from './protocol';
import type { HeldSubscription, TopicMessage } from './connection';
import { parentPath } from '../cloud/cloudSnapshots';

export type TopicStatus = 'cold' | 'cached' | 'live' | 'error';
export type DocData = Record<string, unknown>;

export interface FeedError {
  code: string;
  message: string;
}

export interface TopicView {
  readonly topic: Topic;
  readonly status: TopicStatus;
  readonly epoch: string | null;
  readonly seq: number;
  /**
   * Document path → data, as held now: later changes show through an older view's docs too
   * (listeners are handed each newer view as it comes).
   */
  readonly docs: Readonly<Record<string, DocData>>;
  /**
   * The paths this view's change set or deleted, when only documents and the sequence changed;
   * null when anything else (or any document) may have changed.
   */
  readonly changed: ReadonlySet<string> | null;
  readonly error: FeedError | null;
  /** Rises on every change of the view. */
  readonly version: number;
}

const EMPTY_DOCS: Readonly<Record<string, DocData>> = Object.freeze({});

/** The view of a topic nobody holds. */
export function coldTopicView(topic: Topic): TopicView {
  return Object.freeze({ topic, status: 'cold', epoch: null, seq: 0, docs: EMPTY_DOCS, changed: null, error: null, version: 0 });
}

export interface CachedTopic {
  epoch: string;
  seq: number;
  docs: FeedDoc[];
}

interface Schedule {
  schedule(topic: Topic): void;
  clear(topic: Topic): void;
}

export interface TopicStoreHooks {
  subscribe(topic: Topic, since: FeedPosition | null, params: FeedParams | undefined): void;
  unsubscribe(topic: Topic): void;
  loadCached(topic: Topic): CachedTopic | null;
  /** The topic's view changed (the cache saves it a little later). */
  changed(topic: Topic): void;
  /** The last holder left (the cache saves it now). */
  released(topic: Topic): void;
  gapResync: Schedule;
  errorResync: Schedule;
}

export interface TopicHold {
  readonly topic: Topic;
  setParams(params: FeedParams | undefined): void;
  release(): void;
}

interface PendingParts {
  epoch: string;
  seq: number;
  parts: number;
  got: Map<number, { docs: FeedDoc[]; partial: string[] }>;
}

/** A topic's documents, with the paths of each collection and the count under each top collection. */
class HeldDocs {
  readonly data: Record<string, DocData> = {};
  private readonly byParent = new Map<string, Set<string>>();
  private readonly underTop = new Map<string, number>();
  size = 0;

  static of(entries: Iterable<[string, DocData]>): HeldDocs {
    const docs = new HeldDocs();
    for (const [path, data] of entries) docs.set(path, data);
    return docs;
  }

  has(path: string): boolean {
    return Object.prototype.hasOwnProperty.call(this.data, path);
  }

  set(path: string, data: DocData): void {
    if (!this.has(path)) {
      const parent = parentPath(path);
      let paths = this.byParent.get(parent);
      if (!paths) this.byParent.set(parent, (paths = new Set()));
      paths.add(path);
      const top = topCollection(path);
      this.underTop.set(top, (this.underTop.get(top) ?? 0) + 1);
      this.size++;
    }
    this.data[path] = data;
  }

  delete(path: string): void {
    if (!this.has(path)) return;
    delete this.data[path];
    const parent = parentPath(path);
    const paths = this.byParent.get(parent);
    paths?.delete(path);
    if (paths?.size === 0) this.byParent.delete(parent);
    const top = topCollection(path);
    const left = (this.underTop.get(top) ?? 1) - 1;
    if (left > 0) this.underTop.set(top, left);
    else this.underTop.delete(top);
    this.size--;
  }

  entries(): IterableIterator<[string, DocData]> {
    return Object.entries(this.data)[Symbol.iterator]();
  }

  collection(parent: string): Map<string, DocData> {
    const out = new Map<string, DocData>();
    for (const path of this.byParent.get(parent) ?? []) out.set(path, this.data[path]);
    return out;
  }

  holdsUnder(top: string): boolean {
    return this.underTop.has(top);
  }
}

const NO_DOCS = new HeldDocs();

interface Entry {
  view: TopicView;
  docs: HeldDocs;
  /** Rises on every change of the documents. */
  docsRev: number;
  listeners: Set<(view: TopicView) => void>;
  holders: Map<number, FeedParams | undefined>;
  merged: FeedParams | undefined;
  pending: PendingParts | null;
  /** Collections the last snapshot marked partial. */
  gaps: Set<string>;
  erroring: boolean;
  /** The documents' revision the current view was built from. */
  viewDocsRev: number;
}

type ViewChange = Partial<Pick<TopicView, 'status' | 'epoch' | 'seq' | 'error'>> & {
  /** The paths a patch set or deleted (any may have changed when absent). */
  paths?: ReadonlySet<string>;
};

export class TopicStore {
  private readonly entries = new Map<Topic, Entry>();
  private holderSeq = 0;

  constructor(private readonly hooks: TopicStoreHooks) {}

  view(topic: Topic): TopicView {
    return this.entries.get(topic)?.view ?? coldTopicView(topic);
  }

  isHeld(topic: Topic): boolean {
    return (this.entries.get(topic)?.holders.size ?? 0) > 0;
  }

  /** Top-level collections the topic's last snapshot could not deliver in full, sorted. */
  gaps(topic: Topic): string[] {
    return [...(this.entries.get(topic)?.gaps ?? [])].sort();
  }

  hasGap(topic: Topic, collection: string): boolean {
    return this.entries.get(topic)?.gaps.has(collection) ?? false;
  }

  /** The documents held directly in one collection (`vehicles/v1/logs`), path → data. */
  collection(topic: Topic, parent: string): Map<string, DocData> {
    return (this.entries.get(topic)?.docs ?? NO_DOCS).collection(parent);
  }

  /** Whether any document is held under a top-level collection. */
  holdsCollection(topic: Topic, top: string): boolean {
    return (this.entries.get(topic)?.docs ?? NO_DOCS).holdsUnder(top);
  }

  /** Where a re-subscription may resume from; none asks the server for a full snapshot. */
  position(topic: Topic): FeedPosition | null {
    const entry = this.entries.get(topic);
    if (!entry || entry.view.epoch === null || entry.gaps.size > 0) return null;
    return { epoch: entry.view.epoch, seq: entry.view.seq };
  }

  heldTopics(): HeldSubscription[] {
    const out: HeldSubscription[] = [];
    for (const [topic, entry] of this.entries) {
      if (entry.holders.size > 0) out.push({ topic, since: this.position(topic), params: entry.merged });
    }
    return out;
  }

  /** Held topics that a manual retry should ask for again. */
  topicsNeedingRetry(): Topic[] {
    const out: Topic[] = [];
    for (const [topic, entry] of this.entries) {
      if (entry.holders.size > 0 && (entry.view.status === 'error' || entry.gaps.size > 0)) out.push(topic);
    }
    return out;
  }

  listen(topic: Topic, listener: (view: TopicView) => void): () => void {
    const entry = this.ensure(topic);
    entry.listeners.add(listener);
    return () => {
      entry.listeners.delete(listener);
      this.forgetIfUnused(topic, entry);
    };
  }

  hold(topic: Topic, params?: FeedParams): TopicHold {
    const entry = this.ensure(topic);
    const id = ++this.holderSeq;
    const first = entry.holders.size === 0;
    entry.holders.set(id, params);
    const before = entry.merged;
    entry.merged = mergeParams(entry.holders.values());
    if (first) {
      if (entry.view.status !== 'live' && entry.view.epoch === null) this.seedFromCache(topic, entry);
      this.hooks.subscribe(topic, this.position(topic), entry.merged);
    } else if (!sameParams(before, entry.merged)) {
      this.hooks.subscribe(topic, this.position(topic), entry.merged);
    }

    let released = false;
    return {
      topic,
      setParams: (next) => {
        if (released) return;
        entry.holders.set(id, next);
        this.remerge(topic, entry);
      },
      release: () => {
        if (released) return;
        released = true;
        entry.holders.delete(id);
        if (entry.holders.size > 0) {
          this.remerge(topic, entry);
          return;
        }
        this.hooks.released(topic);
        this.hooks.gapResync.clear(topic);
        this.hooks.errorResync.clear(topic);
        this.hooks.unsubscribe(topic);
        entry.merged = undefined;
        this.resetToCold(topic, entry);
        this.forgetIfUnused(topic, entry);
      },
    };
  }

  /** Asks the server again for the topic, from its position and with its merged parameters. */
  resubscribe(topic: Topic): void {
    const entry = this.entries.get(topic);
    if (!entry || entry.holders.size === 0) return;
    this.hooks.subscribe(topic, this.position(topic), entry.merged);
  }

  /** The connection went away: live topics keep their documents but are only cached now. */
  markAllCached(): void {
    for (const [topic, entry] of this.entries) {
      if (entry.view.status === 'live') this.commit(topic, entry, { status: 'cached' }, false);
    }
  }

  apply(msg: TopicMessage): void {
    if (msg.topic === undefined) return;
    const topic = msg.topic;
    const entry = this.entries.get(topic);
    // Frames for a topic the page let go of are late: the unsubscribe crossed them.
    if (!entry || entry.holders.size === 0) return;
    switch (msg.t) {
      case 'snapshot':
        this.applySnapshot(topic, entry, msg);
        return;
      case 'patch':
        this.applyPatch(topic, entry, msg);
        return;
      case 'topic_ready':
        this.applyTopicReady(topic, entry, msg);
        return;
      case 'error':
        this.applyError(topic, entry, msg);
        return;
    }
  }

  // ---- frames -----------------------------------------------------------------------------

  private applySnapshot(topic: Topic, entry: Entry, msg: Extract<TopicMessage, { t: 'snapshot' }>): void {
    let docs = msg.docs;
    let partial = msg.partial ?? [];
    if (msg.parts !== undefined && msg.parts > 1 && msg.part !== undefined) {
      let pending = entry.pending;
      if (!pending || pending.epoch !== msg.epoch || pending.seq !== msg.seq || pending.parts !== msg.parts) {
        pending = { epoch: msg.epoch, seq: msg.seq, parts: msg.parts, got: new Map() };
        entry.pending = pending;
      }
      pending.got.set(msg.part, { docs: msg.docs, partial });
      if (pending.got.size < pending.parts) return;
      entry.pending = null;
      docs = [];
      const union = new Set<string>();
      for (let part = 1; part <= pending.parts; part++) {
        const got = pending.got.get(part)!;
        docs = docs.concat(got.docs);
        for (const c of got.partial) union.add(c);
      }
      partial = [...union];
    } else {
      entry.pending = null;
    }

    const partialSet = new Set(partial);
    const next = new HeldDocs();
    // What the server could not send in full stays as it was rather than vanish.
    if (partialSet.size > 0) for (const [path, data] of entry.docs.entries()) if (partialSet.has(topCollection(path))) next.set(path, data);
    for (const d of docs) if (d.data !== null) next.set(d.path, d.data);
    this.replaceDocs(entry, next);

    const hadGaps = entry.gaps.size > 0;
    entry.gaps = partialSet;
    if (partialSet.size > 0) this.hooks.gapResync.schedule(topic);
    else if (hadGaps) this.hooks.gapResync.clear(topic);

    if (entry.erroring) {
      entry.erroring = false;
      this.hooks.errorResync.clear(topic);
    }
    this.commit(topic, entry, {
      status: entry.view.status === 'live' ? 'live' : 'cached',
      epoch: msg.epoch,
      seq: msg.seq,
      error: null,
    });
  }

  private applyPatch(topic: Topic, entry: Entry, msg: Extract<TopicMessage, { t: 'patch' }>): void {
    if (entry.view.epoch === null) {
      this.resubscribe(topic);
      return;
    }
    if (msg.epoch !== entry.view.epoch) {
      // The server's history restarted: nothing held can be trusted to line up with it.
      this.replaceDocs(entry, new HeldDocs());
      entry.gaps = new Set();
      entry.pending = null;
      this.hooks.gapResync.clear(topic);
      this.commit(topic, entry, { status: 'cold', epoch: null, seq: 0 });
      this.resubscribe(topic);
      return;
    }
    if (msg.seq <= entry.view.seq) return;
    const paths = new Set<string>();
    for (const op of msg.ops) {
      if (op.data === null) {
        if (!entry.docs.has(op.path)) continue;
        entry.docs.delete(op.path);
      } else entry.docs.set(op.path, op.data);
      paths.add(op.path);
    }
    if (paths.size > 0) entry.docsRev++;
    this.commit(topic, entry, { seq: msg.seq, paths });
  }

  private applyTopicReady(topic: Topic, entry: Entry, msg: Extract<TopicMessage, { t: 'topic_ready' }>): void {
    if (msg.epoch !== entry.view.epoch) {
      this.resubscribe(topic);
      return;
    }
    if (entry.erroring) {
      entry.erroring = false;
      this.hooks.errorResync.clear(topic);
    }
    this.commit(topic, entry, { status: 'live', seq: Math.max(entry.view.seq, msg.seq), error: null });
  }

  private applyError(topic: Topic, entry: Entry, msg: Extract<TopicMessage, { t: 'error' }>): void {
    const error = { code: msg.code, message: msg.message };
    if (msg.code === 'forbidden') {
      this.replaceDocs(entry, new HeldDocs());
      entry.gaps = new Set();
      entry.pending = null;
      this.hooks.gapResync.clear(topic);
      this.commit(topic, entry, { status: 'error', epoch: null, seq: 0, error });
      return;
    }
    if (msg.code === 'internal') {
      entry.erroring = true;
      this.hooks.errorResync.schedule(topic);
    }
    this.commit(topic, entry, { status: 'error', error });
  }

  // ---- entries ----------------------------------------------------------------------------

  private ensure(topic: Topic): Entry {
    let entry = this.entries.get(topic);
    if (!entry) {
      entry = {
        view: coldTopicView(topic),
        docs: new HeldDocs(),
        docsRev: 0,
        listeners: new Set(),
        holders: new Map(),
        merged: undefined,
        pending: null,
        gaps: new Set(),
        erroring: false,
        viewDocsRev: 0,
      };
      this.entries.set(topic, entry);
    }
    return entry;
  }

  private forgetIfUnused(topic: Topic, entry: Entry): void {
    if (entry.holders.size === 0 && entry.listeners.size === 0 && this.entries.get(topic) === entry) {
      this.entries.delete(topic);
    }
  }

  private remerge(topic: Topic, entry: Entry): void {
    const before = entry.merged;
    entry.merged = mergeParams(entry.holders.values());
    if (!sameParams(before, entry.merged)) this.hooks.subscribe(topic, this.position(topic), entry.merged);
  }

  private seedFromCache(topic: Topic, entry: Entry): void {
    const cached = this.hooks.loadCached(topic);
    if (!cached) return;
    const docs = new HeldDocs();
    for (const d of cached.docs) if (d.data !== null) docs.set(d.path, d.data);
    this.replaceDocs(entry, docs);
    this.commit(topic, entry, { status: 'cached', epoch: cached.epoch, seq: cached.seq, error: null }, false);
  }

  private replaceDocs(entry: Entry, docs: HeldDocs): void {
    if (docs.size === 0 && entry.docs.size === 0) return;
    entry.docs = docs;
    entry.docsRev++;
  }

  private resetToCold(topic: Topic, entry: Entry): void {
    this.replaceDocs(entry, new HeldDocs());
    entry.gaps = new Set();
    entry.pending = null;
    entry.erroring = false;
    const v = entry.view;
    if (v.status === 'cold' && v.epoch === null && v.seq === 0 && v.error === null && entry.docsRev === entry.viewDocsRev) return;
    this.commit(topic, entry, { status: 'cold', epoch: null, seq: 0, error: null }, false);
  }

  private commit(topic: Topic, entry: Entry, change: ViewChange, save = true): void {
    const prev = entry.view;
    const error = change.error !== undefined ? change.error : prev.error;
    const same =
      entry.docsRev === entry.viewDocsRev &&
      (change.status ?? prev.status) === prev.status &&
      (change.epoch !== undefined ? change.epoch : prev.epoch) === prev.epoch &&
      (change.seq ?? prev.seq) === prev.seq &&
      error?.code === prev.error?.code &&
      error?.message === prev.error?.message;
    // A frame that confirms what is held (a topic ready when already live) is not a change.
    if (same) return;
    entry.viewDocsRev = entry.docsRev;
    entry.view = Object.freeze({
      topic,
      status: change.status ?? prev.status,
      epoch: change.epoch !== undefined ? change.epoch : prev.epoch,
      seq: change.seq ?? prev.seq,
      docs: entry.docs.data,
      // Only a patch names its paths; it changes neither status, epoch nor error.
      changed: change.paths ?? null,
      error,
      version: prev.version + 1,
    });
    if (save) this.hooks.changed(topic);
    for (const listener of [...entry.listeners]) listener(entry.view);
  }
}
