// The Account screen's live data: the user document and vessel list of configuration sync,
// the proven alternative address, and the page's calls bound to the signed-in user.

import { useEffect, useMemo, useState } from 'react';

import { verifyConfirm, verifyStart } from '../../core/account';
import { identityPasswordOps } from '../../core/account/passwordOps';
import { readContact, runMessagingMove } from '../../core/alerts';
import { isHubServed, isMobileApp } from '../../core/cloud/cloudEnvironment';
import { useCloudVehicles } from '../../core/configSync/configSyncHooks';
import { subscribeDoc } from '../../core/feed/listeners';
import { WEB_APP_URL, webAppHost } from '../../hub';
import type { AccountData, AccountUser } from './AccountScreen';

export function useAccountData(user: AccountUser | null, signOut: () => Promise<void>): AccountData {
  const uid = user?.uid ?? null;
  const cloud = useCloudVehicles({ uid });
  const [verifiedAltEmail, setVerifiedAltEmail] = useState<string | null>(null);

  useEffect(() => {
    setVerifiedAltEmail(null);
    if (!uid) return;
    return subscribeDoc(
      `verifiedContacts/${uid}`,
      (snap) => {
        const alt = snap.data()?.altEmail;
        setVerifiedAltEmail(typeof alt === 'string' && alt !== '' ? alt : null);
      },
      () => setVerifiedAltEmail(null),
    );
  }, [uid]);

  const password = useMemo(() => identityPasswordOps({ hubServed: isHubServed(), hubCopyHost: webAppHost(WEB_APP_URL) }), []);
  const userDoc = cloud.user.value;
  const vessels = cloud.vehicles.value;

  return {
    userDoc,
    verifiedAltEmail,
    vessels,
    updateUserConfig: cloud.updateUserConfig,
    updateVehicleConfig: cloud.updateVehicleConfig,
    verifyStart: (channel, address) => verifyStart(channel, address),
    verifyConfirm: (channel, code) => verifyConfirm(channel, code),
    moveMessaging: (messaging) => {
      if (!user) return Promise.resolve([]);
      const contact = { ...readContact(user.uid, user.email, userDoc?.contact), messaging };
      return runMessagingMove(contact, vessels.map((v) => v.id), { uid: user.uid });
    },
    signOut,
    openWindow: (url) => void globalThis.open?.(url, '_blank', 'noopener'),
    mobileApp: isMobileApp(),
    password,
    calls: { user: user ? { uid: user.uid, email: user.email } : null },
  };
}
