// The page's calls around the router OS installation: the probe and the flash through the
// native commands (which check everything again), the uplink role and the dry run's summary
// as the card shows them, and the wait for the router to come back running Quaybright OS.

import type { Clock } from '../../core/base/clock';
import type { DeviceRecord } from '../../core/store/VehicleManager';
import { probeRouterOs, type RouterOsVerdict } from '../osDetect';
import { routersEnvironment } from '../routersEnvironment';
import { parseOsProbe, type OsProbe, type OsReleaseManifest } from './manifest';
import type { Outcome } from '../../core/base/result';

export const OS_DESKTOP_ONLY = 'Installing Quaybright OS needs the desktop app.';

const sentenceOf = (e: unknown, fallback: string): string => {
  if (typeof e === 'string' && e !== '') return e;
  if (e instanceof Error && e.message) return e.message;
  return fallback;
};

export type OsProbeResult = Outcome<{ probe: OsProbe }>;

export async function probeForOs(host: string, password: string): Promise<OsProbeResult> {
  const env = routersEnvironment().common;
  if (!env.inDesktopShell()) return { ok: false, error: OS_DESKTOP_ONLY };
  let answer: unknown;
  try {
    answer = await env.invoke('qb_os_probe', { host: host.trim(), password });
  } catch (e) {
    return { ok: false, error: sentenceOf(e, 'The router could not be reached over SSH.') };
  }
  const probe = parseOsProbe(typeof answer === 'string' ? answer : '');
  return probe ? { ok: true, probe } : { ok: false, error: 'The router answered, but did not say what board it is.' };
}

/** The uplink role sent: empty without a Wi-Fi uplink, else the choice ("wan" when none was made). */
export const uplinkRoleToSend = (probe: OsProbe, chosen: 'lan' | 'wan' | null): '' | 'lan' | 'wan' =>
  probe.wifiUplink ? (chosen ?? 'wan') : '';

export interface FlashRequest {
  host: string;
  password: string;
  board: string;
  manifest: OsReleaseManifest;
  uplinkRole: '' | 'lan' | 'wan';
  dryRun: boolean;
  /** The hub-lite configuration to carry across; empty on a dry run. */
  hubLiteConfig: string;
  /** The pinned SHA-256 of the hand-off reader. */
  readerSha256: string;
}

export type FlashResult = Outcome<{ summary: string }>;

export async function flashRouterOs(req: FlashRequest): Promise<FlashResult> {
  const env = routersEnvironment().common;
  if (!env.inDesktopShell()) return { ok: false, error: OS_DESKTOP_ONLY };
  if (!req.dryRun && !req.hubLiteConfig) return { ok: false, error: 'The router has no cloud key to carry across — nothing was flashed.' };
  let answer: unknown;
  try {
    answer = await env.invoke('qb_os_flash', {
      host: req.host.trim(),
      password: req.password,
      board: req.board,
      imageUrl: req.manifest.image,
      sha256: req.manifest.sha256,
      size: req.manifest.size,
      uplinkRole: req.uplinkRole,
      readerSha256: req.readerSha256,
      hubLiteConfig: req.dryRun ? '' : req.hubLiteConfig,
      dryRun: req.dryRun,
    });
  } catch (e) {
    return { ok: false, error: sentenceOf(e, 'The flash did not run.') };
  }
  const text = typeof answer === 'string' ? answer : '';
  const marker = req.dryRun ? 'QB_DRY_RUN_OK' : 'QB_FLASH_STARTED';
  if (!text.startsWith(marker)) return { ok: false, error: 'The router did not confirm the result — check it before trying again.' };
  return { ok: true, summary: text.slice(marker.length).trim() };
}

/** The dry run's result line: the summary without its tarball and file lines. */
export function dryRunSummaryText(summary: string): string {
  const lines = summary
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '' && !l.startsWith('tarball:') && !l.startsWith('etc/'));
  return `Every check passed — nothing was flashed. The router would carry across: ${lines.join('; ')}`;
}

export const OS_WAIT_STEP_MS = 15_000;
export const OS_WAIT_LIMIT_MS = 15 * 60_000;

/** Asks every 15 s, for 15 minutes, until the router answers as Quaybright OS; null after that. */
export async function waitForRouterOs(
  record: DeviceRecord,
  clock: Clock = routersEnvironment().common.clock,
  probe: (r: DeviceRecord) => Promise<RouterOsVerdict> = probeRouterOs,
): Promise<RouterOsVerdict | null> {
  const deadline = clock.now() + OS_WAIT_LIMIT_MS;
  const wait = () => new Promise<void>((resolve) => clock.setTimeout(resolve, OS_WAIT_STEP_MS));
  await wait();
  while (clock.now() <= deadline) {
    const verdict = await probe(record).catch((): RouterOsVerdict => ({ verdict: 'unknown' }));
    if (verdict.verdict === 'quaybright') return verdict;
    await wait();
  }
  return null;
}
