// The server's side of the feed's topics: which topics carry a stored document, and which
// topic names a client may ask for. Written from the feed's documented rules rather than
// taken from the page, so a page that drifts from them shows up in the feed tests.

const NAME = '[A-Za-z0-9_-]{1,128}';
const TOPIC = new RegExp(`^(?:user|(?:vessel|thread|place:marina|place:dock):${NAME})$`);

/** Whether `text` is a topic name a client may subscribe to. */
export function isTopic(text: unknown): text is string {
  return typeof text === 'string' && TOPIC.test(text);
}

function segments(path: string): string[] {
  return path.split('/').filter((s) => s !== '');
}

/** The top-level collection of a document path. */
export function topCollection(path: string): string {
  return segments(path)[0] ?? '';
}

/** Collections whose documents (and the collections themselves) go out on the member's own topic. */
const USER_TOPIC_COLLECTIONS = ['users', 'verifiedContacts', 'messageReads', 'invites', 'messageMutes', 'facilityRequests'];

/**
 * The topics that carry the document (or collection) at `path`, most specific first:
 * a vessel's documents on its vessel topic (the vessel record itself on the member's topic
 * too, and the vessel list on the member's topic only); a thread's messages on the thread's
 * topic; a marina's or dock's inner documents on its place topic; the records at the top of
 * the member's own collections, threads, marinas and docks on the member's topic.
 */
export function topicsForPath(path: string): string[] {
  const [top, id, sub] = segments(path);
  const depth = segments(path).length;
  const out: string[] = [];
  switch (top) {
    case 'vehicles':
      if (depth >= 2) out.push(`vessel:${id}`);
      if (depth <= 2) out.push('user');
      break;
    case 'messageThreads':
      if (depth <= 2) out.push('user');
      else if (sub === 'messages') out.push(`thread:${id}`);
      break;
    case 'marinas':
    case 'docks':
      out.push(depth <= 2 ? 'user' : `place:${top === 'marinas' ? 'marina' : 'dock'}:${id}`);
      break;
    default:
      if (top !== undefined && USER_TOPIC_COLLECTIONS.includes(top) && depth <= 2) out.push('user');
  }
  return out.filter(isTopic);
}
