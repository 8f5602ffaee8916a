// The time zones the Vessel tab offers.

/**
 * The zones offered: the platform's list, with the zone in force and UTC always among them
 * (some platforms list neither "UTC" nor the zone the device itself reports).
 */
export function timeZones(current: string, platform: readonly string[] | undefined = platformTimeZones()): string[] {
  const list = new Set(platform ?? []);
  if (current) list.add(current);
  list.add('UTC');
  return [...list].sort((a, b) => a.localeCompare(b));
}

function platformTimeZones(): string[] | undefined {
  return (Intl as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf?.('timeZone');
}
