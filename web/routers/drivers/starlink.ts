// A Starlink dish is read by the vessel's hub, never by this app: the driver exists so the
// tables and pickers know the kind, and its sign-in says where the dish is read instead.

import { RouterError, type RouterOperations } from './types';

const READ_BY_HUB = 'A Starlink is read by the vessel’s hub, never by this app directly.';

export const starlinkOperations: RouterOperations<never> = {
  async login() {
    throw new RouterError(READ_BY_HUB);
  },
  async probe() {
    throw new RouterError(READ_BY_HUB);
  },
};
