// The people and vessels the account blocked, each with "Unblock"; hidden while there are none.

import { useEffect, useState } from 'react';

import { listAccountBlocks, unblockAccount } from '../safetyCalls';
import { accountBlockLabel, type AccountBlock } from '../blocks';
import { refreshBlockedSet } from '../blockedSet';

export function BlockedAccountsCard() {
  const [blocks, setBlocks] = useState<AccountBlock[]>([]);
  const [running, setRunning] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void listAccountBlocks().then((b) => live && setBlocks(b));
    return () => {
      live = false;
    };
  }, []);

  if (blocks.length === 0) return null;

  const unblock = async (key: string) => {
    setRunning(key);
    setError(null);
    const r = await unblockAccount(key);
    setRunning(null);
    if (!r.ok) return setError(r.error || 'Could not unblock.');
    setBlocks((list) => list.filter((b) => b.key !== key));
    void refreshBlockedSet();
  };

  return (
    <section className="glass-card community-card" aria-label="People and vessels you blocked">
      <h3>People and vessels you blocked</h3>
      <p className="note">They cannot direct-message you or send you friend requests, and what they say is hidden from you.</p>
      {blocks.map((b) => (
        <div key={b.key} className="community-row">
          <span>{accountBlockLabel(b)}</span>
          <button type="button" className="btn-secondary" disabled={running !== null} onClick={() => void unblock(b.key)}>
            {running === b.key ? 'Unblocking…' : 'Unblock'}
          </button>
        </div>
      ))}
      {error && <p className="community-outcome-error">{error}</p>}
    </section>
  );
}
