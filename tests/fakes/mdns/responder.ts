// A small working stand-in for devices announcing themselves by multicast DNS, for tests:
// it answers the questions it is asked on 224.0.0.251:5353 for the services it was given,
// the way small device firmware does. In the "split" manner it answers a PTR question with
// the PTR record alone, and SRV, A and AAAA questions only when they are asked; "together"
// puts the SRV, A and AAAA records beside every PTR answer. It records each question. With
// `answerWhen`, a question is answered only once that holds (looked at every 20 ms), so a
// test can tie the browse's answers to something else happening at the same time.
//
// Multicast reaches every listener of the network: it runs only inside a private network
// namespace (tests/run.d/18-netns-discovery.sh), on loopback.

import makeMdns from 'multicast-dns';

export interface MdnsService {
  /** The instance name, e.g. "LinkTap-GW-01". */
  instance: string;
  /** The service type without the domain, e.g. "_http._tcp". */
  type: string;
  /** The host name without the domain, e.g. "linktap-gw". */
  host: string;
  port?: number;
  /** IPv4 and IPv6 addresses of the host, as text. */
  addresses: string[];
}

export type AnswerManner = 'split' | 'together';

export interface FakeMdnsOptions {
  services: MdnsService[];
  manner?: AnswerManner;
  answerWhen?: () => boolean;
}

export interface MdnsQuestion {
  name: string;
  type: string;
}

export interface FakeMdns {
  readonly questions: MdnsQuestion[];
  close(): Promise<void>;
}

type MdnsRecord = { name: string; type: string; ttl: number; flush?: boolean; data: unknown };

const TTL = 120;

export async function startFakeMdns(opts: FakeMdnsOptions): Promise<FakeMdns> {
  const manner = opts.manner ?? 'split';
  const questions: MdnsQuestion[] = [];
  const fqdn = (name: string) => `${name}.local`;
  const lower = (s: string) => s.toLowerCase();

  const ptr = (s: MdnsService): MdnsRecord => ({ name: fqdn(s.type), type: 'PTR', ttl: TTL, data: `${s.instance}.${fqdn(s.type)}` });
  const srv = (s: MdnsService): MdnsRecord => ({
    name: `${s.instance}.${fqdn(s.type)}`,
    type: 'SRV',
    ttl: TTL,
    flush: true,
    data: { port: s.port ?? 80, target: fqdn(s.host), priority: 0, weight: 0 },
  });
  // Every address of the host named `name`, of one family, whichever service listed it.
  const addressRecords = (name: string, type: 'A' | 'AAAA'): MdnsRecord[] => {
    const all = new Set<string>();
    for (const s of opts.services) if (lower(fqdn(s.host)) === lower(name)) for (const a of s.addresses) all.add(a);
    return [...all].filter((a) => (type === 'A') === !a.includes(':')).map((a) => ({ name, type, ttl: TTL, flush: true, data: a }));
  };

  const mdns = makeMdns({ bind: '0.0.0.0', loopback: true, reuseAddr: true });
  await new Promise<void>((resolve, reject) => {
    mdns.once('ready', () => resolve());
    mdns.once('error', reject);
  });

  type Query = { questions: MdnsQuestion[] };
  const answer = (query: Query) => {
    const answers: MdnsRecord[] = [];
    const additionals: MdnsRecord[] = [];
    for (const q of query.questions) {
      const name = lower(q.name);
      for (const s of opts.services) {
        if (q.type === 'PTR' && name === lower(fqdn(s.type))) {
          answers.push(ptr(s));
          if (manner === 'together') additionals.push(srv(s), ...addressRecords(fqdn(s.host), 'A'), ...addressRecords(fqdn(s.host), 'AAAA'));
        }
        if (q.type === 'SRV' && name === lower(`${s.instance}.${fqdn(s.type)}`)) answers.push(srv(s));
      }
      if (q.type === 'A' || q.type === 'AAAA') answers.push(...addressRecords(q.name, q.type));
    }
    if (answers.length === 0) return;
    // Several services of one host give the same address records: send each once.
    const seen = new Set<string>();
    const once = (r: MdnsRecord) => {
      const key = `${lower(r.name)} ${r.type} ${JSON.stringify(r.data)}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    };
    mdns.respond({ answers: answers.filter(once), additionals: additionals.filter(once) } as never);
  };
  const held: Query[] = [];
  const gate = opts.answerWhen
    ? setInterval(() => {
        if (held.length > 0 && opts.answerWhen!()) held.splice(0).forEach(answer);
      }, 20)
    : null;
  mdns.on('query', (query) => {
    for (const q of query.questions) questions.push({ name: q.name, type: q.type });
    if (opts.answerWhen && !opts.answerWhen()) held.push(query);
    else answer(query);
  });

  return {
    questions,
    close: () =>
      new Promise<void>((resolve) => {
        if (gate) clearInterval(gate);
        mdns.destroy(() => resolve());
      }),
  };
}
