// The "Shared with me" half of the People section, in its order: the positions friends
// share, the active vessel's own location shares, the float plans friends share.

import { SharedFloatPlansCard } from './SharedFloatPlansCard';
import { SharedPositionsCard } from './SharedPositionsCard';
import { ShareLocationCard } from './ShareLocationCard';

export function SharedWithMe({ signedIn, vid }: { signedIn: boolean; vid: string | null }) {
  if (!signedIn) return null;
  return (
    <>
      <SharedPositionsCard />
      {vid && <ShareLocationCard key={vid} vid={vid} />}
      <SharedFloatPlansCard />
    </>
  );
}
