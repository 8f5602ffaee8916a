// The page's visible-only poller lives in core; the devices keep offering it to the floors
// above (a ValveEnvironment is a PollSource: its clock and its page visibility).

export { pollWhileVisible, type PollSource } from '../../core/base/pollWhileVisible';
