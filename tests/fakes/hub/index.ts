// The fake vessel hub and router agent, for tests: start one with `startFakeHub()`
// (`{lite: true}` for a router's hub-lite agent).

export {
  startFakeHub,
  type FakeHub,
  type FakeHubOptions,
  type FakeHubState,
  type FakeHubLink,
  type HubFault,
  type HubHandler,
  type HubReply,
  type HubRequestContext,
  type RecordedHubRequest,
  type LinktapValve,
  type AgentOs,
  type AgentNet,
  type LanRouterStandIn,
  type HubManagedRouter,
} from './fakeHub';
