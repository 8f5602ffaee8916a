// The support card's calls bound to the page: the cloud, the diagnostic capture, the
// vessel store, the realtime feed and the browser's image decoding.

import { appDiagnostics, getScreenTrail } from '../../core/diagnostics';
import { getWebStorage } from '../../core/base/webStorage';
import { feedDiagnostics } from '../../core/feed';
import { BUILT_APP_VERSION } from '../../core/configSync/configSyncSeams';
import { getBuildSha } from '../../core/updates';
import { getDevices } from '../../core/store/VehicleManager';
import { getInstallId } from '../../core/alerts';
import { readEventLog } from '../../devices';
import { getBuildTarget, isDesktopShell } from '../../shell/index';
import { getMobileShell } from '../../shell/index';
import { buildBugReport, type BugReportParts } from './bugReport';
import { buildDiagnosticBundle, getDesktopArch } from './diagnosticBundle';
import { browserScreenshotDeps, prepareScreenshot } from './screenshot';
import type { SupportCardCalls } from './SupportCard';
import { attachBugReport, createTicket, listTickets, loadTicketMessages, replyToTicket, resolveTicket, ticketDiagnostics } from './tickets';

function platformName(): string {
  try {
    const mobile = getMobileShell();
    if (mobile?.isNativePlatform()) return mobile.getPlatform();
  } catch {
    // No mobile shell: one of the two below.
  }
  return isDesktopShell() ? 'desktop' : 'web';
}

function zone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

function notificationPermission(): string {
  const n = (globalThis as { Notification?: { permission?: string } }).Notification;
  return typeof n?.permission === 'string' ? n.permission : 'unsupported';
}

export function pageSupportCalls(uid: string | null, vehicleId: string | null): SupportCardCalls {
  const storage = getWebStorage();
  const nav = globalThis.navigator as { userAgent?: string; language?: string; onLine?: boolean } | undefined;
  const devices = () => getDevices().map((record) => ({ record, events: readEventLog(record.id, storage) }));
  const bugReport = (parts: BugReportParts) =>
    buildBugReport(
      {
        now: Date.now(),
        app: {
          version: BUILT_APP_VERSION,
          buildSha: getBuildSha(),
          target: getBuildTarget(),
          platform: platformName(),
          arch: getDesktopArch(),
          userAgent: nav?.userAgent ?? '',
          language: nav?.language ?? '',
          timeZone: zone(),
          online: nav?.onLine !== false,
          installId: getInstallId(storage),
          screens: getScreenTrail(),
          settings: {
            quietMode: storage.getItem('lt_quiet_mode'),
            units: storage.getItem('lt_unit'),
            tempUnit: storage.getItem('lt_temp_unit'),
            timeZone: storage.getItem('lt_tz'),
            notificationPermission: notificationPermission(),
          },
        },
        errors: { console: appDiagnostics.consoleEntries(), network: appDiagnostics.networkEntries() },
        vessel: {
          id: vehicleId,
          type: storage.getItem('lt_vehicle_type'),
          role: storage.getItem('lt_my_role'),
          isOwner: storage.getItem('lt_is_owner') === '1',
          feedStatus: feedDiagnostics()?.status ?? null,
          devices: devices(),
        },
      },
      parts,
    );
  return {
    listTickets: (u) => listTickets(u),
    loadTicketMessages: (id) => loadTicketMessages(id),
    createTicket: (t) => createTicket(t),
    attachBugReport: (id, report, shot) => attachBugReport(id, report, shot),
    replyToTicket: (id, text) => replyToTicket(id, text),
    resolveTicket: (id) => resolveTicket(id),
    diagnosticsText: () => buildDiagnosticBundle({ uid, arch: getDesktopArch(), now: Date.now() }),
    bugReport,
    structured: (parts) =>
      ticketDiagnostics({
        appVersion: BUILT_APP_VERSION,
        platform: platformName(),
        arch: getDesktopArch(),
        app: parts.app ? { userAgent: nav?.userAgent ?? '', timeZone: zone(), language: nav?.language ?? '' } : null,
        vessel: parts.vessel ? { vehicleId, deviceIds: getDevices().map((d) => d.id) } : null,
      }),
    prepareScreenshot: (file) => prepareScreenshot(file, browserScreenshotDeps()),
  };
}
