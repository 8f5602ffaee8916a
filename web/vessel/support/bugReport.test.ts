import { expect, it } from 'vitest';

import { createDiagnostics } from '../../core/diagnostics';
import { SECRET_SAMPLES } from '../../core/diagnostics/testing/secretSamples';
import { buildBugReport, type BugReportInput } from './bugReport';

const input: BugReportInput = {
  now: 0,
  app: {
    version: '1.0.0',
    buildSha: null,
    target: 'native',
    platform: 'desktop',
    arch: 'x86_64',
    userAgent: 'UA',
    language: 'en',
    timeZone: 'UTC',
    online: true,
    installId: 'i',
    screens: [{ t: 1, screen: 'systems' }],
    settings: { quietMode: null, units: null, tempUnit: 'C', timeZone: null, notificationPermission: 'unsupported' },
  },
  errors: { console: [{ t: 1, level: 'warn', msg: 'w' }], network: [] },
  vessel: {
    id: 'v1',
    type: 'boat',
    role: 'coowner',
    isOwner: true,
    feedStatus: 'live',
    devices: [{ record: { id: 'd1', type: 't', role: 'r', name: 'n', devicePassword: 'x' }, events: Array.from({ length: 12 }, (_, i) => ({ ts: i, type: 'info', message: `lat=5${i} ok` })) }],
  },
};

it.each([
  { parts: { app: true, errors: true, vessel: true }, keys: ['schema', 'generatedAt', 'app', 'errors', 'vessel'] },
  { parts: { app: false, errors: true, vessel: false }, keys: ['schema', 'generatedAt', 'errors'] },
  { parts: { app: false, errors: false, vessel: false }, keys: ['schema', 'generatedAt'] },
])('carries only the ticked parts: $keys', ({ parts, keys }) => expect(Object.keys(buildBugReport(input, parts))).toEqual(keys));

it('defaults quiet mode, whitelists devices and redacts their newest ten events', () => {
  const r = buildBugReport(input, { app: true, errors: true, vessel: true }) as { app: { settings: { quietMode: string } }; vessel: { devices: { events: { message: string }[] }[] } };
  expect(r.app.settings.quietMode).toBe('standard');
  expect(JSON.stringify(r.vessel)).not.toContain('devicePassword');
  expect(r.vessel.devices[0].events).toHaveLength(10);
  expect(r.vessel.devices[0].events[0].message).toBe('lat=[location] ok');
});

it('sends no secret form of a captured warning or an event message', () => {
  const d = createDiagnostics(() => 1);
  const win = {
    console: { error: (..._args: unknown[]) => {}, warn: (..._args: unknown[]) => {} },
    addEventListener: () => {},
    removeEventListener: () => {},
  };
  const stop = d.install(win);
  try {
    for (const c of SECRET_SAMPLES) win.console.warn(c.text);
  } finally {
    stop();
  }
  const report = buildBugReport(
    {
      ...input,
      errors: { console: d.consoleEntries(), network: d.networkEntries() },
      vessel: { ...input.vessel, devices: SECRET_SAMPLES.map((c) => ({ record: { id: 'd', type: 't' }, events: [{ ts: 0, type: 'info', message: c.text }] })) },
    },
    { app: true, errors: true, vessel: true },
  );
  const sent = JSON.stringify(report);
  for (const c of SECRET_SAMPLES) for (const secret of c.secrets) expect(sent, c.name).not.toContain(secret);
  expect((report.errors as { console: { msg: string }[] }).console.map((e) => e.msg)).toEqual(SECRET_SAMPLES.map((c) => c.want));
});
