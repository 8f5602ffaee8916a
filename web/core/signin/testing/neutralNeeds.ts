// The sign-in screens' needs in their neutral form, for tests: a hub-served copy's sign-in
// page that draws nothing.

import { signInNeeds, type SignInNeeds } from '../needs';

export function neutralSignInNeeds(): SignInNeeds {
  return { hubSignInPage: () => null };
}

export function resetSignInNeeds(): void {
  signInNeeds.provide(neutralSignInNeeds());
}
