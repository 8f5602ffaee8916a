// The health advice for one router: what its last read (or the cloud's last report) says
// is wrong and what to do about it, in a fixed order. Pure.

import type { GpsHealth, ModemStatus, RouterProbe, WanStatus } from '../drivers/types';
import { gpsHealthText, signalGrade, usbGpsText } from './routerStatus';

export type Severity = 'error' | 'warn' | 'info' | 'ok';

export interface Finding {
  severity: Severity;
  title: string;
  detail: string;
  fix?: { action: 'enable_gps'; label: 'Enable GPS' };
}

export const SEVERITY_ICONS: Readonly<Record<Severity, string>> = Object.freeze({ error: '⛔', warn: '⚠️', info: 'ℹ️', ok: '✅' });

export interface HealthInput {
  authFailed?: boolean;
  unreachable?: boolean;
  cloudReporting?: boolean;
  probe?: RouterProbe | null;
  modem?: ModemStatus | null;
  wan?: WanStatus | null;
  gpsHealth?: GpsHealth | null;
}

export interface HealthRecord {
  netHost?: unknown;
  netFirmware?: unknown;
  netProvidesGps?: unknown;
  netGpsKind?: unknown;
  [field: string]: unknown;
}

const FIRMWARE = /^(\d+)\.(\d+)/;

export function routerHealthChecks(record: HealthRecord, result: HealthInput): Finding[] {
  if (result.authFailed) {
    return [
      {
        severity: 'error',
        title: 'Router password refused',
        detail:
          "The saved admin password no longer works — it was probably changed on the router. Open this device's settings panel and enter the current password.",
      },
    ];
  }
  const host = typeof record.netHost === 'string' && record.netHost.trim() !== '' ? record.netHost.trim() : 'its saved address';
  const findings: Finding[] = [];
  if (result.unreachable) {
    if (!result.cloudReporting) {
      return [{ severity: 'error', title: 'Router unreachable', detail: `No response at ${host}. Check power and that you're on the vessel's network.` }];
    }
    findings.push({
      severity: 'info',
      title: 'Not on the vessel’s network',
      detail: `No response at ${host} — that is normal away from the vessel. Everything below is what the router itself last reported to the cloud.`,
    });
  }

  const firmware = result.probe?.firmware ?? (typeof record.netFirmware === 'string' ? record.netFirmware : undefined);
  const m = firmware ? FIRMWARE.exec(firmware) : null;
  if (m) {
    const major = Number(m[1]);
    const minor = Number(m[2]);
    if (major < 4) {
      findings.push({
        severity: 'info',
        title: 'Legacy 3.x firmware',
        detail: `Firmware ${firmware} predates the 4.x management API — GPS polling works via the legacy path, but status, APN and LAN management need a 4.x upgrade.`,
      });
    } else if (major === 4 && minor === 0) {
      findings.push({
        severity: 'warn',
        title: 'Firmware too old',
        detail: `Firmware ${firmware} has known login-security flaws (fixed in 4.1+). Update it under Router upkeep in this device's settings before relying on it.`,
      });
    }
  }

  const modem = result.modem;
  if (modem) {
    if (modem.sim === 'missing') {
      findings.push({ severity: 'error', title: 'No SIM detected', detail: 'The modem reports no SIM card. Insert an activated SIM for cellular connectivity.' });
    } else if (modem.sim === 'locked') {
      findings.push({
        severity: 'error',
        title: 'SIM locked',
        detail: 'The SIM needs its PIN before the modem can connect — enter it in the APN settings (PIN field) or disable the PIN.',
      });
    } else if (modem.sim === 'unregistered') {
      findings.push({
        severity: 'warn',
        title: 'SIM not registered',
        detail: "The SIM is present but not registered on a network — check that it's activated and has coverage here.",
      });
    } else if (modem.connected === false) {
      findings.push({
        severity: 'warn',
        title: 'No cellular data connection',
        detail: "Registered but not connected — usually an APN problem. Check the APN in this device's settings panel.",
      });
    } else if (modem.sim === 'ok') {
      const summary = [modem.carrier, modem.mode].filter(Boolean).join(' · ') || 'connected';
      findings.push({ severity: 'ok', title: `Cellular: ${summary}`, detail: 'SIM registered and data connection up.' });
    }
    if (modem.rsrp !== undefined) {
      const grade = signalGrade(modem.rsrp);
      if (grade.level === 'bad' || grade.level === 'poor') {
        findings.push({
          severity: grade.level === 'bad' ? 'warn' : 'info',
          title: `Weak cellular signal (RSRP ${modem.rsrp} dBm — ${grade.label})`,
          detail: 'Alerts and position updates may be delayed or drop. An external antenna or repositioning the router usually helps more than anything else.',
        });
      } else {
        findings.push({ severity: 'ok', title: `Signal ${grade.label} (RSRP ${modem.rsrp} dBm)`, detail: 'Cellular signal is healthy.' });
      }
    }
  }

  if (result.wan && result.wan.up === false) {
    findings.push({
      severity: 'warn',
      title: 'No WAN uplink',
      detail: 'Neither cellular nor a wired uplink is active — the vessel is offline to the cloud through this router.',
    });
  }

  if (record.netProvidesGps === true) {
    if (record.netGpsKind === 'nmea') {
      const t = usbGpsText();
      findings.push({ severity: 'ok', title: t.title, detail: t.detail });
    } else if (result.gpsHealth) {
      const t = gpsHealthText(result.gpsHealth);
      const severity: Severity = result.gpsHealth.state === 'fix' ? 'ok' : result.gpsHealth.state === 'acquiring' ? 'info' : 'warn';
      const finding: Finding = { severity, title: t.title, detail: t.detail };
      if (result.gpsHealth.state === 'off') finding.fix = { action: 'enable_gps', label: 'Enable GPS' };
      findings.push(finding);
    }
  }

  if (findings.length === 0) {
    findings.push({ severity: 'info', title: 'Limited scan', detail: 'The router answered but returned no modem status to evaluate.' });
  }
  return findings;
}
