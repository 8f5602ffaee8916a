// Which build this bundle is. The target is fixed when the bundle is built (the
// VITE_QB_BUILD_TARGET setting of the build, "native" when unset), so every subsystem
// asks here instead of guessing from the environment it finds itself in.

export type BuildTarget = 'native' | 'web' | 'trip-planner';

const TARGETS: readonly BuildTarget[] = ['native', 'web', 'trip-planner'];

export function getBuildTarget(): BuildTarget {
  const configured = import.meta.env.VITE_QB_BUILD_TARGET;
  return TARGETS.includes(configured) ? (configured as BuildTarget) : 'native';
}

/** True when this build can dial devices on the local network; gates every direct LAN feature. */
export function isNativeBuild(): boolean {
  return getBuildTarget() === 'native';
}

/** The same test as `isNativeBuild`, kept apart because the release-manifest check asks it. */
export function isNativeTarget(): boolean {
  return getBuildTarget() === 'native';
}

/** True only in the stand-alone trip-planner build (planner button shown, vessel switcher hidden). */
export function isTripPlannerBuild(): boolean {
  return getBuildTarget() === 'trip-planner';
}

export const BROWSER_LAN_UNAVAILABLE =
  "Direct connections to devices on your local network are only available in the desktop and mobile apps — a browser can't reach them. This vessel runs through the cloud here.";

export const BROWSER_COMMAND_UNDELIVERED =
  "The cloud couldn't deliver that command, and a browser can't reach the gateway on your local network to send it directly. Try again in a moment, or use the desktop or mobile app.";
