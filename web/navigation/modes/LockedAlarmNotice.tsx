// The locked-phone notices beside the anchor watch: whether a locked phone will sound the
// anchor alarm (from the native side's answer), and, in the phone apps, what arming asks.
// The desktop has neither: both draw nothing there.

import { useEffect, useState } from 'react';

import { WINDOW_EVENTS, onWindowEvent } from '../../core/base/windowEvents';
import { ARM_NOTIFICATIONS_NOTE, backgroundLocation, currentLockedAlarmNotice } from './backgroundWatch';

export function LockedAlarmNotice({ dark = false }: { dark?: boolean }) {
  const [notice, setNotice] = useState(currentLockedAlarmNotice);
  useEffect(() => onWindowEvent(WINDOW_EVENTS.lockedAlarmPermission, () => setNotice(currentLockedAlarmNotice())), []);
  if (!notice) return null;
  const danger = notice.level === 'danger';
  return (
    <div className={`locked-alarm-notice ${danger ? 'locked-alarm-danger' : 'locked-alarm-warning'}${dark ? ' locked-alarm-dark' : ''}`} role={danger ? 'alert' : undefined}>
      {danger ? '🔕 ' : '⚠️ '}
      {notice.text}
    </div>
  );
}

export function ArmNotificationsNote({ dark = false }: { dark?: boolean }) {
  if (!backgroundLocation()) return null;
  return <p className={`arm-notifications-note${dark ? ' locked-alarm-dark' : ''}`}>{ARM_NOTIFICATIONS_NOTE}</p>;
}
