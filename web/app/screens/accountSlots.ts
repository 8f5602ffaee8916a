// What the Account view hosts from other parts: the account deletion card.

import type { ComponentType } from 'react';

import type { FrameUser } from '../frameTypes';

export interface AccountSlots {
  dangerZone: ComponentType<{ user: FrameUser }> | null;
}

export const ACCOUNT_SLOTS: Readonly<AccountSlots> = Object.freeze({ dangerZone: null });
