// Links on the public share site: the check that an address the cloud hands back (a status
// page's view ticket) is one, before the page leaves for it.

import { SHARE_HOST } from './locationShare';

/** Whether `url` is an https address on exactly `host` whose path begins "/s/". */
export function isShareHostLink(url: unknown, host: string = SHARE_HOST): boolean {
  if (typeof url !== 'string' || url === '') return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return (
    parsed.protocol === 'https:' &&
    parsed.hostname === host.toLowerCase() &&
    parsed.port === '' &&
    parsed.username === '' &&
    parsed.password === '' &&
    parsed.pathname.startsWith('/s/')
  );
}
