// The vessel floor's logic door: the time words of the alert screens, device passwords and
// thresholds, the simulator, support.

export { clockTime, timeSince } from './format';
export { changeDevicePassword, passwordTargets } from './settings/devicePassword';
export { BATTERY_PRESETS, choosePreset, editBatteryThreshold } from './settings/thresholds';
export {
  FIRE_ALL_ORDER,
  SIMULATED_EVENTS,
  SIM_OVERRIDE_MS,
  fireAllSimulatedEvents,
  fireSimulatedEvent,
  resetSimulatedEvents,
  type SimulatedEvent,
} from './simulator/simulatedEvents';
export {
  approveSupportRequest,
  denySupportRequest,
  endSupportSession,
  isSupportSessionId,
  listSupportActivity,
  listSupportRequests,
  minutesLabel,
  supportMinuteChoices,
  type SupportActivity,
  type SupportAnswer,
  type SupportRequest,
} from './support/supportAccess';
export {
  TICKET_STATUS_LABELS,
  TICKET_TEXTS,
  attachBugReport,
  bugReportSubject,
  composeTicketBody,
  createTicket,
  isSettled,
  listTickets,
  loadTicketMessages,
  notifySupport,
  replyToTicket,
  resolveTicket,
  ticketDiagnostics,
  ticketName,
  type Ticket,
  type TicketMessage,
} from './support/tickets';
export {
  buildDiagnosticBundle,
  diagnosticDevice,
  formatDiagnosticBundle,
  getDesktopArch,
  shareOrCopy,
  type ShareOutcome,
} from './support/diagnosticBundle';
export { BUG_REPORT_SCHEMA, buildBugReport, type BugReportParts } from './support/bugReport';
export { SCREENSHOT_TEXTS, browserScreenshotDeps, fitWithin, prepareScreenshot } from './support/screenshot';
export { ACCOUNT_PORTAL_URL, supportPageUrl } from './support/supportLinks';
