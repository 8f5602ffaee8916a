// Handing a pairing code to someone: the system share sheet where there is one, else the
// bare code on the clipboard.

import { communityEnvironment } from '../communityEnvironment';

export type ShareCodeOutcome = 'shared' | 'copied' | 'failed';

export async function sharePairingCode(code: string, name: string): Promise<ShareCodeOutcome> {
  const env = communityEnvironment();
  if (env.share) {
    const who = name.trim() === '' ? 'my vessel' : name.trim();
    try {
      await env.share({ text: `Add ${who} on Quaybright with pairing code ${code}` });
    } catch {
      // A dismissed sheet cannot be told from a completed one; both count as shared.
    }
    return 'shared';
  }
  try {
    await env.copyText(code);
    return 'copied';
  } catch {
    return 'failed';
  }
}
