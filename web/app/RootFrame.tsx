// The root frame: starts the background work of every part of the page, waits for the
// sign-in state (keeping one account's local data away from the next), routes between
// views and decides which screen is shown. Its rules are in routing.ts and signInGate.ts;
// what other parts own is looked up in the registries.

import {
  Fragment,
  createElement,
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ComponentType,
  type ReactNode,
} from 'react';

import {
  CLOUD_STARTUP_TIMEOUT_MS,
  cloudStartupState,
  markVehicleListLoading,
  startupScreenState,
  subscribeCloudStartupState,
} from '../core/configSync/configSyncStartup';
import { useVehicleConfigSync } from '../core/configSync/configSyncHooks';
import { DEMO_VEHICLE_ID } from '../core/base/constants';
import { isDemoAccountEmail } from '../core/store/demoAccount';
import { retryFeed } from '../core/feed/feed';
import { FeedProvider } from '../core/feed/FeedProvider';
import { EmailVerifyPanel } from '../core/account/EmailVerifyPanel';
import { needsEmailVerification } from '../core/signin/emailVerification';
import { accountLoginPatch } from '../core/signin/newAccountRecord';
import { isFullScreenView, type View, type ViewTarget } from '../core/views/viewWords';
import {
  addDemoVessel,
  createLocalVehicle,
  getActiveVehicleId,
  getDeletedVehicleIds,
  getVehiclesMap,
  hasActiveVehicle,
  migrateAllVehiclesThresholds,
  realVesselInsteadOfDemo,
  switchVehicle,
} from '../core/store/VehicleManager';
import { getWebStorage, readKey, removeKey } from '../core/base/webStorage';
import { WINDOW_EVENTS, onWindowEvent, raiseWindowEvent } from '../core/base/windowEvents';
import { AppFrame } from './AppFrame';
import type { FramePartProps, FrameServices, FrameUser, ScreenProps } from './frameTypes';
import { BACKGROUND_HOOKS, FRAME_HOOKS, VIEW_HOOKS, linkHandlersFor } from './hookRegistry';
import {
  backTargetOf,
  chooseFrameScreen,
  chooseStartPanel,
  demoFailureText,
  initialRoute,
  navigateByDetail,
  notificationsTarget,
  routeTo,
  screenKey,
  shownView,
  SIGN_IN_LOADING,
  SIGN_IN_SLOW,
  SIGN_IN_SLOW_AFTER_MS,
  withoutDemoParam,
  type Route,
} from './routing';
import { FRAME_PARTS, type FrameParts } from './screenRegistry';
import { gateSignIn } from './signInGate';
import { LoadingLine, StartColumn } from './StartColumn';
import { messageOf } from '../core/base/guards';

const SOCIAL_MEMBER_KEY = 'lt_social_member';
const EVENT_SIM_KEY = 'lt_event_sim';

export interface RootFrameProps {
  services: FrameServices;
  /** Replaces the registered banners and dialogs (tests). */
  parts?: Partial<FrameParts>;
}

interface GateState {
  waiting: boolean;
  user: FrameUser | null;
}

// The one-shot address handlers run once per page load, even when a development reload or
// strict mode draws the frame twice.
const linksHandledFor = new WeakSet<FrameServices>();

function runStartLinks(services: FrameServices): void {
  if (linksHandledFor.has(services)) return;
  linksHandledFor.add(services);
  for (const slot of linkHandlersFor(services.hubServed())) {
    try {
      slot.run?.();
    } catch (e) {
      console.error(`[frame] start-up link handler "${slot.name}" failed`, e);
    }
  }
}

function useBackgroundHooks(user: FrameUser | null, signedIn: boolean, waiting: boolean): { unread: number; layers: ReactNode[] } {
  let unread = 0;
  const layers: ReactNode[] = [];
  // The table is fixed when its module loads, so the hooks run in the same order on every
  // draw, as React requires.
  for (const slot of BACKGROUND_HOOKS) {
    if (!slot.use) continue;
    if (slot.kind === 'unread') unread = slot.use({ user, signedIn, waiting });
    else if (slot.kind === 'layer') layers.push(<Fragment key={slot.name}>{slot.use({ user, signedIn, waiting })}</Fragment>);
    else slot.use({ user, signedIn, waiting });
  }
  return { unread, layers };
}

function useViewHooks(view: View, signedIn: boolean): void {
  for (const slot of VIEW_HOOKS) slot.use?.({ view, signedIn });
}

function socialParam(services: FrameServices): string | null {
  try {
    return new URLSearchParams(services.location().search).get('social');
  } catch {
    return null;
  }
}

function WaitingScreen({ services }: { services: FrameServices }) {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    const timer = services.clock.setTimeout(() => setSlow(true), SIGN_IN_SLOW_AFTER_MS);
    return () => services.clock.clearTimeout(timer);
  }, [services]);
  if (!slow) return <LoadingLine text={SIGN_IN_LOADING} />;
  return (
    <div className="glass-card" style={{ maxWidth: 460, margin: '48px auto', textAlign: 'center' }}>
      <p role="status">{SIGN_IN_SLOW}</p>
      <button type="button" className="btn-primary" style={{ marginTop: 16 }} onClick={() => services.reload()}>
        Try again
      </button>
    </div>
  );
}

/** Mounts configuration sync once for everything inside the feed, and draws its banner. */
function ConfigSync({ user, appVersion, children }: { user: FrameUser | null; appVersion: string; children: ReactNode }) {
  const banner = useVehicleConfigSync({ uid: user?.uid ?? null, email: user?.email ?? null, appVersion });
  return (
    <>
      {banner}
      {children}
    </>
  );
}

function part<P extends object>(component: ComponentType<P> | null, props: P, key: string): ReactNode {
  return component ? createElement(component, { ...props, key }) : null;
}

export function RootFrame({ services, parts: partsOverride }: RootFrameProps) {
  const parts: FrameParts = { ...FRAME_PARTS, ...partsOverride };
  const [gate, setGate] = useState<GateState>({ waiting: true, user: null });
  const [hasVehicle, setHasVehicle] = useState(hasActiveVehicle);
  const [socialMember, setSocialMember] = useState(() => readKey(SOCIAL_MEMBER_KEY) === '1');
  const [eventSim, setEventSim] = useState(() => readKey(EVENT_SIM_KEY) === '1');
  const signedIn = !gate.waiting && gate.user !== null;

  // 1. Background hooks.
  const { unread: unreadCount, layers: backgroundLayers } = useBackgroundHooks(gate.user, signedIn, gate.waiting);

  // 2. One-shot address handlers.
  useEffect(() => runStartLinks(services), [services]);

  // 3. The initial view.
  const [route, setRoute] = useState<Route>(() => {
    let viewParam: string | null = null;
    try {
      viewParam = new URLSearchParams(services.location().search).get('view');
    } catch {
      viewParam = null;
    }
    return initialRoute({ viewParam, socialMember, hasVehicle });
  });
  const socialOnly = socialMember && !hasVehicle;
  const view = shownView(route.view, socialOnly);

  // 4. The hub link's hooks that follow the view.
  useViewHooks(view, signedIn);

  // 5. The one-time threshold migration.
  useEffect(() => migrateAllVehiclesThresholds(), []);

  // 6. The sign-in wait.
  const recordedFor = useRef(new Set<string>());
  useEffect(() => {
    let alive = true;
    let ready = false;
    let siblingSignedIn = false;
    let unsubscribe: () => void = () => {};

    const afterSignIn = (user: FrameUser) => {
      const target = realVesselInsteadOfDemo(
        getActiveVehicleId(),
        DEMO_VEHICLE_ID,
        Object.keys(getVehiclesMap()),
        getDeletedVehicleIds(),
      );
      if (target) {
        try {
          switchVehicle(target);
        } catch {
          // The vessel vanished meanwhile: the demo stays.
        }
      }
      // A second report for the same account (the identity client's and
      // `federated_signin_resolved`) sends nothing again.
      if (recordedFor.current.has(user.uid)) return;
      recordedFor.current.add(user.uid);
      services.requestWelcomeEmail(user).catch(() => undefined);
      services.patchMe({ ...accountLoginPatch(user, services.clock.now()) }).catch((e: unknown) => {
        const message = messageOf(e);
        raiseWindowEvent(WINDOW_EVENTS.cloudSyncError, `Account sync failed: ${message}`);
      });
    };

    const handle = (user: FrameUser | null) => {
      if (!alive || !ready) return;
      const outcome = gateSignIn(user, {
        storage: getWebStorage(),
        session: services.session,
        now: services.clock.now(),
        siblingSignedIn,
        clearAllHubKeys: () => services.clearAllHubKeys(),
        reload: () => services.reload(),
      });
      if (outcome.kind === 'reloading') return;
      if (outcome.kind === 'held') {
        setGate({ waiting: false, user: null });
        return;
      }
      setGate({ waiting: false, user: outcome.user });
      if (outcome.user) afterSignIn(outcome.user);
      setHasVehicle(hasActiveVehicle());
    };

    services
      .hubWipeResult()
      .catch(() => ({ siblingSignedIn: false }))
      .then((result) => {
        if (!alive) return;
        siblingSignedIn = result.siblingSignedIn;
        ready = true;
        unsubscribe = services.onUserChange(handle);
      });
    const stopResolved = onWindowEvent(WINDOW_EVENTS.federatedSigninResolved, () => handle(services.currentUser()));
    return () => {
      alive = false;
      unsubscribe();
      stopResolved();
    };
  }, [services]);

  // Window events: stored changes, navigation, leaving the social-only state.
  useEffect(() => {
    const reread = () => {
      const active = hasActiveVehicle();
      setHasVehicle(active);
      if (active && readKey(SOCIAL_MEMBER_KEY) === '1') {
        removeKey(SOCIAL_MEMBER_KEY);
        setSocialMember(false);
      }
      setEventSim(readKey(EVENT_SIM_KEY) === '1');
    };
    const stops = [
      onWindowEvent(WINDOW_EVENTS.settingsUpdated, reread),
      onWindowEvent(WINDOW_EVENTS.roleUpdated, reread),
      onWindowEvent(WINDOW_EVENTS.navigateView, (detail) =>
        setRoute((current) => navigateByDetail(current, detail) ?? current),
      ),
      onWindowEvent(WINDOW_EVENTS.exitSocialMember, () => {
        removeKey(SOCIAL_MEMBER_KEY);
        setSocialMember(false);
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const navigate = useCallback((target: ViewTarget) => setRoute((current) => routeTo(current, target)), []);

  // The last view other than quiet, for quiet mode's way back.
  const [lastView, setLastView] = useState<View>(view);
  useEffect(() => {
    if (view !== 'quiet') setLastView(view);
  }, [view]);

  // The screen trail of the diagnostic capture.
  useEffect(() => {
    services.recordScreen(screenKey({ ...route, view }, socialParam(services)));
  }, [services, route, view]);

  // The `demo=1` link, once the sign-in state is known.
  const [demoBusy, setDemoBusy] = useState(false);
  const [demoError, setDemoError] = useState<string | null>(null);
  const openDemo = useCallback(() => {
    setDemoBusy(true);
    setDemoError(null);
    services
      .signInDemo()
      .catch((e: unknown) => setDemoError(demoFailureText(e)))
      .finally(() => setDemoBusy(false));
  }, [services]);
  const demoLinkDone = useRef(false);
  useEffect(() => {
    if (gate.waiting || demoLinkDone.current) return;
    demoLinkDone.current = true;
    const next = withoutDemoParam(services.location().href);
    if (next === null) return;
    services.replaceAddress(next);
    if (!gate.user) openDemo();
  }, [gate, services, openDemo]);

  // The start-up splash of a signed-in user without a vessel.
  const startup = useSyncExternalStore(subscribeCloudStartupState, cloudStartupState);
  const [splashDone, setSplashDone] = useState(false);
  const [splashRound, setSplashRound] = useState(0);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.cloudStartupResolved, () => setSplashDone(true)), []);
  useEffect(() => {
    if (!signedIn || hasVehicle || splashDone) return;
    const timer = services.clock.setTimeout(() => setSplashDone(true), CLOUD_STARTUP_TIMEOUT_MS);
    return () => services.clock.clearTimeout(timer);
  }, [services, signedIn, hasVehicle, splashDone, splashRound]);
  const retryStartup = () => {
    markVehicleListLoading();
    setSplashDone(false);
    setSplashRound((n) => n + 1);
    retryFeed();
  };

  const gateState = FRAME_HOOKS.useUpdateGate();
  const swUpdate = FRAME_HOOKS.useSwUpdatePrompt();

  const screen = chooseFrameScreen({
    waiting: gate.waiting,
    signedIn,
    needsEmailVerification: signedIn && needsEmailVerification(gate.user),
    hasVehicle,
    socialOnly,
  });

  // A flood brought back from storage sounds while the sign-in is restored, and its overlay
  // is there to acknowledge it.
  if (screen === 'waiting') {
    return (
      <>
        {part(parts.floodAlarm, { signedIn: false, user: null, route: { ...route, view }, navigate }, 'flood')}
        <WaitingScreen services={services} />
      </>
    );
  }
  if (screen === 'verify-email' && gate.user) {
    return <EmailVerifyPanel user={gate.user} onSignOut={() => services.signOut()} />;
  }

  const user = signedIn ? gate.user : null;
  const partProps: FramePartProps = { signedIn, user, route: { ...route, view }, navigate };
  const updateDialog =
    gateState.required && parts.updateRequiredDialog
      ? createElement(parts.updateRequiredDialog, {
          note: gateState.note,
          minVersion: gateState.minVersion,
          appVersion: services.appVersion,
          reload: () => services.reload(),
        })
      : null;

  let content: ReactNode;
  if (screen === 'start') {
    content = (
      <StartColumn
        panel={chooseStartPanel(signedIn, startupScreenState(startup, splashDone))}
        parts={
          <>
            {updateDialog}
            {part(parts.pairingDialog, partProps, 'pairing')}
            {part(parts.hubSignInApproval, partProps, 'hub-signin')}
            {part(parts.supportAccessDialog, partProps, 'support-access')}
            {part(parts.statusPageLinkHandler, partProps, 'status-page')}
            {part(parts.hubSessionBadge, partProps, 'hub-session')}
          </>
        }
        invitations={part(parts.pendingInvitations, partProps, 'invitations')}
        demoBusy={demoBusy}
        demoError={demoError}
        onOpenDemo={openDemo}
        onRetry={retryStartup}
        onSignOut={() => void services.signOut()}
        onLoadDemoVessel={() => {
          addDemoVessel();
          setHasVehicle(hasActiveVehicle());
        }}
        onCreateVessel={(name) => {
          const vid = createLocalVehicle(name, 'boat');
          services.fetchWebhookSecret(vid).catch(() => undefined);
          navigate({ view: 'friends' });
          setHasVehicle(hasActiveVehicle());
        }}
      />
    );
  } else {
    const back = backTargetOf(view, lastView);
    const notifications = notificationsTarget(socialOnly);
    const screenProps: ScreenProps = {
      route: { ...route, view },
      user,
      socialOnly,
      active: true,
      navigate,
      setSection: (section) => setRoute((r) => ({ ...r, section })),
      setTab: (tab) => setRoute((r) => ({ ...r, tab })),
      onBack: back ? () => navigate(back) : null,
      openNotifications: notifications ? () => navigate(notifications) : null,
      lastView,
    };
    const showSimulator = eventSim && !isDemoAccountEmail(user?.email ?? '') && !isFullScreenView(view);
    content = (
      <AppFrame
        screen={screenProps}
        parts={
          <>
            {updateDialog}
            {part(parts.alarmBanner, partProps, 'alarm')}
            {part(parts.floodAlarm, partProps, 'flood')}
            {part(parts.quietModeBanner, partProps, 'quiet')}
            {part(parts.pushPermissionBanner, partProps, 'push')}
            {part(parts.hubLocalCopyBanner, partProps, 'hub-copy')}
            {part(parts.hubSessionBadge, partProps, 'hub-session')}
            {view !== 'underway' && part(parts.tripBanner, partProps, 'trip')}
            {part(parts.pairingDialog, partProps, 'pairing')}
            {part(parts.hubSignInApproval, partProps, 'hub-signin')}
            {part(parts.supportAccessDialog, partProps, 'support-access')}
            {part(parts.statusPageLinkHandler, partProps, 'status-page')}
            {part(parts.marinaHomeStationPrompt, partProps, 'home-station')}
          </>
        }
        updateReadyBar={
          swUpdate.needRefresh && !gateState.required && parts.updateReadyBar
            ? createElement(parts.updateReadyBar, { needRefresh: true, reload: swUpdate.reloadToUpdate })
            : null
        }
        eventSimulator={showSimulator ? part(parts.eventSimulator, partProps, 'simulator') : null}
        alarmAckDialog={part(parts.alarmAckDialog, partProps, 'alarm-ack')}
        unreadCount={unreadCount}
        background={backgroundLayers}
      />
    );
  }

  return (
    <FeedProvider
      uid={user?.uid ?? null}
      getIdToken={async (force) => (await services.currentUser()?.getIdToken(force)) ?? null}
      onIdTokenChange={services.onIdTokenChange}
      appVersion={services.appVersion}
    >
      <ConfigSync user={user} appVersion={services.appVersion}>
        {content}
      </ConfigSync>
    </FeedProvider>
  );
}
