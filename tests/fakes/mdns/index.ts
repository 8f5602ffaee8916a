// The fake multicast DNS responder, for tests inside a private network namespace only.
export { startFakeMdns, type AnswerManner, type FakeMdns, type FakeMdnsOptions, type MdnsQuestion, type MdnsService } from './responder';
