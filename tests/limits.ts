// The bounds of the test runs, in one place. A test fails because an answer is wrong, never
// because the machine is slow: each bound is far beyond what a test needs on a loaded machine
// (a test waits on the condition it needs), and the suite's own time limit
// (tests/run.d/*.sh, `time_limit`) is the clock of a run. These only name a test that hangs.

/** How long one test, or one hook, may take before Vitest calls it hung. */
export const TEST_LIMIT_MS = 300_000;

/** How long a wait on a condition (a poll, a locator, an `until`) may take. */
export const WAIT_LIMIT_MS = 120_000;
