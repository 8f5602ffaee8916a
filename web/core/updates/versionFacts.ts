// The version facts compiled into the page. The native build passes the one project version
// (CMakeLists.txt) as VITE_QB_APP_VERSION and the commit as VITE_QB_BUILD_SHA; a bundle built
// without them falls back to the same project version (versionFacts.test.ts holds the two
// equal) and no commit.

const PROJECT_VERSION = '1.0.119';

function configured(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** The version compiled into the page, or null when the build named none. */
export function getBuiltVersion(): string | null {
  const v = configured(import.meta.env.VITE_QB_APP_VERSION);
  if (v === undefined) return PROJECT_VERSION;
  return v.trim() || null;
}

/** The built version, or "dev" when there is none. */
export function getAppVersion(): string {
  return getBuiltVersion() ?? 'dev';
}

/** The short commit id (seven hexadecimal characters) of the build, when it was built from one. */
export function getBuildSha(): string | null {
  const sha = configured(import.meta.env.VITE_QB_BUILD_SHA)?.trim().toLowerCase() ?? '';
  return /^[0-9a-f]{7}$/.test(sha) ? sha : null;
}
