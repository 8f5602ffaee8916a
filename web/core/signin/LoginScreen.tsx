// The sign-in screen the root frame shows while nobody is signed in (or a sign-in is still
// being settled). A copy of the page served by a vessel hub signs in through the hub's own
// page instead.

import { isHubServed } from '../cloud/cloudEnvironment';
import { getHubSignInPage, HUB_SIGNIN_UNAVAILABLE } from './hubSignInRegistry';
import { SignInScreen } from './SignInScreen';

function HubSignInPlaceholder() {
  return (
    <div className="glass-card" style={{ maxWidth: 420, margin: '40px auto' }}>
      <h2>Quaybright</h2>
      <p role="status">{HUB_SIGNIN_UNAVAILABLE}</p>
    </div>
  );
}

export default function LoginScreen() {
  if (isHubServed()) {
    const HubPage = getHubSignInPage() ?? HubSignInPlaceholder;
    return <HubPage />;
  }
  return <SignInScreen />;
}

export { LoginScreen };
