// The sign-in screen the root frame shows while nobody is signed in (or a sign-in is still
// being settled). A copy of the page served by a vessel hub signs in through the hub's own
// page instead.

import { isHubServed } from '../cloud/cloudEnvironment';
import { signInNeeds } from './needs';
import { SignInScreen } from './SignInScreen';

export default function LoginScreen() {
  if (isHubServed()) {
    // Never the ordinary form in a hub's copy: the hub's own page.
    const HubPage = signInNeeds.get.hubSignInPage;
    return <HubPage />;
  }
  return <SignInScreen />;
}

export { LoginScreen };
