// Fake root-frame services for tests of the frame: a user that can change, a manual clock,
// and records of what the frame sent (login records, welcome mails, reloads, sign-outs).

import { vi, type Mock } from 'vitest';

import { createManualClock, type ManualClock } from '../../core/base/clock';
import { MemoryStorage } from '../../core/base/webStorage';
import type { FrameServices, FrameUser } from '../frameTypes';

export function fakeUser(uid: string, over: Partial<FrameUser> = {}): FrameUser {
  return {
    uid,
    email: `${uid}@example.com`,
    displayName: null,
    emailVerified: true,
    providerData: [{ providerId: 'password' }],
    getIdToken: async () => `token-${uid}`,
    reload: async () => {},
    ...over,
  };
}

export interface Fake {
  services: FrameServices;
  clock: ManualClock;
  setUser(user: FrameUser | null): void;
  patches: Record<string, unknown>[];
  welcomes: string[];
  reload: Mock<() => void>;
  signInDemo: Mock<() => Promise<void>>;
  signOut: Mock<() => Promise<void>>;
  clearHubKeys: Mock<() => void>;
  replaced: string[];
}

export function fakeServices(opts: { user?: FrameUser | null; href?: string; session?: MemoryStorage; wipe?: Promise<{ siblingSignedIn: boolean }> } = {}): Fake {
  const clock = createManualClock();
  let user = opts.user ?? null;
  const listeners = new Set<(u: FrameUser | null) => void>();
  const href = opts.href ?? 'https://app.example/index.html';
  const fake: Fake = {
    clock,
    patches: [],
    welcomes: [],
    replaced: [],
    reload: vi.fn<() => void>(),
    signInDemo: vi.fn(async () => {}),
    signOut: vi.fn(async () => {}),
    clearHubKeys: vi.fn<() => void>(),
    setUser: (u) => {
      user = u;
      for (const l of [...listeners]) l(u);
    },
    services: undefined as unknown as FrameServices,
  };
  fake.services = {
    session: opts.session ?? new MemoryStorage(),
    clock,
    location: () => ({ href, search: new URL(href).search }),
    replaceAddress: (url) => fake.replaced.push(url),
    reload: fake.reload,
    hubServed: () => false,
    hubWipeResult: () => opts.wipe ?? Promise.resolve({ siblingSignedIn: false }),
    onUserChange: (l) => {
      listeners.add(l);
      l(user);
      return () => listeners.delete(l);
    },
    currentUser: () => user,
    onIdTokenChange: () => () => {},
    signInDemo: fake.signInDemo,
    signOut: fake.signOut,
    patchMe: async (fields) => {
      fake.patches.push(fields);
    },
    requestWelcomeEmail: async (u) => {
      fake.welcomes.push(u.uid);
    },
    clearAllHubKeys: fake.clearHubKeys,
    fetchWebhookSecret: async () => undefined,
    recordScreen: () => {},
    appVersion: '1.0.119',
  };
  return fake;
}
