// The marina finder: how a vessel without a marina finds one.

import type { PortRouteProps } from '../portSlots';
import { FINDER_TEXTS as T } from '../finderTexts';

export function MarinaFinder(_props: PortRouteProps) {
  return (
    <section className="glass-card community-card marina-finder">
      <h3>{T.title}</h3>
      <p className="note">{T.intro}</p>
    </section>
  );
}
