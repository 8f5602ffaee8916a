// In a copy of the page served by a vessel hub the sign-in screen is the hub's own sign-in
// page, which lives with the hub link (web/hub) above this layer. The composition root
// (web/app) registers it here; until it does, the screen draws nothing rather than a form
// that would sign the hub's visitors in the ordinary way.

import type { ComponentType } from 'react';

let hubSignInPage: ComponentType | null = null;

export function registerHubSignInPage(page: ComponentType | null): void {
  hubSignInPage = page;
}

export function getHubSignInPage(): ComponentType | null {
  return hubSignInPage;
}
