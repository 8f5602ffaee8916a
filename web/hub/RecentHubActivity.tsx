// The hub's own log, read from the hub live on request: newest first, at most 200 lines.

import { useEffect, useRef, useState } from 'react';

import { messageOf } from '../core/base/guards';
import { hubLogs } from './hubApi';
import { logLinesNewestFirst } from './hubService';

export interface RecentHubActivityProps {
  readLogs?: () => Promise<{ path: string; lines: string }>;
}

type LogState = { lines: string[]; path: string } | null;

export function RecentHubActivity({ readLogs = () => hubLogs() }: RecentHubActivityProps) {
  const [log, setLog] = useState<LogState>(null);
  const [reading, setReading] = useState(false);
  const [error, setError] = useState('');
  const [tried, setTried] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const read = async () => {
    setReading(true);
    setTried(true);
    setError('');
    try {
      const answer = await readLogs();
      if (alive.current) setLog({ lines: logLinesNewestFirst(answer.lines), path: answer.path });
    } catch (e) {
      if (alive.current) {
        setLog(null);
        setError(messageOf(e));
      }
    } finally {
      if (alive.current) setReading(false);
    }
  };

  return (
    <div className="glass-card hub-activity">
      <h3>Recent activity</h3>
      <p className="note">
        What the hub itself recorded — what it found on the network, what it opened or closed, and why it refused anything it refused. Read from the hub live, aboard or from anywhere.
      </p>
      <button type="button" className="btn-secondary" disabled={reading} onClick={() => void read()}>
        {reading ? 'Reading…' : tried ? 'Refresh' : 'Show recent activity'}
      </button>
      {error && (
        <p role="alert" style={{ color: 'var(--accent-red)' }}>
          {error}
        </p>
      )}
      {log &&
        (log.lines.length === 0 ? (
          <p>The hub is running but has not written anything to its log yet.</p>
        ) : (
          <>
            <pre className="hub-log" style={{ maxHeight: 320, overflow: 'auto' }}>
              {log.lines.join('\n')}
            </pre>
            <p className="note">{`Newest first · on the hub at ${log.path}`}</p>
          </>
        ))}
    </div>
  );
}
