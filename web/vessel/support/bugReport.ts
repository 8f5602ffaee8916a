// The structured bug report (`qb.bugreport.v1`) attached to a ticket. Each part is present
// only when the user left its box ticked; the error lists come from the diagnostic capture
// (redacted there), the devices through the support whitelist, event messages redacted.

import { redactText, type ConsoleEntry, type NetworkEntry, type ScreenEntry } from '../../core/diagnostics';
import { diagnosticDevice, type BundleEvent } from './diagnosticBundle';

export const BUG_REPORT_SCHEMA = 'qb.bugreport.v1';

export interface BugReportParts {
  app: boolean;
  errors: boolean;
  vessel: boolean;
}

export interface BugReportInput {
  now: number;
  app: {
    version: string;
    buildSha: string | null;
    target: string;
    platform: string;
    arch: string | null;
    userAgent: string;
    language: string;
    timeZone: string;
    online: boolean;
    installId: string | null;
    screens: readonly ScreenEntry[];
    settings: { quietMode: string | null; units: string | null; tempUnit: string | null; timeZone: string | null; notificationPermission: string };
  };
  errors: { console: readonly ConsoleEntry[]; network: readonly NetworkEntry[] };
  vessel: {
    id: string | null;
    type: string | null;
    role: string | null;
    isOwner: boolean;
    feedStatus: string | null;
    devices: readonly { record: unknown; events: readonly BundleEvent[] }[];
  };
}

export function buildBugReport(input: BugReportInput, parts: BugReportParts): Record<string, unknown> {
  const report: Record<string, unknown> = { schema: BUG_REPORT_SCHEMA, generatedAt: new Date(input.now).toISOString() };
  if (parts.app) {
    report.app = {
      ...input.app,
      screens: [...input.app.screens],
      settings: { ...input.app.settings, quietMode: input.app.settings.quietMode ?? 'standard' },
    };
  }
  if (parts.errors) report.errors = { console: [...input.errors.console], network: [...input.errors.network] };
  if (parts.vessel) {
    report.vessel = {
      id: input.vessel.id,
      type: input.vessel.type,
      role: input.vessel.role,
      isOwner: input.vessel.isOwner,
      feedStatus: input.vessel.feedStatus,
      devices: input.vessel.devices.map((d) => ({
        ...diagnosticDevice(d.record),
        events: d.events.slice(0, 10).map((e) => ({ ts: e.ts, type: e.type, message: redactText(e.message) })),
      })),
    };
  }
  return report;
}
