// The alert banners and the alarm dialog as the frame draws them (its part props in, each
// component's own props out).
import {
  AlarmAckDialog,
  AlarmBanner,
  HubLocalCopyBanner,
  PushPermissionBanner,
  QuietModeBanner,
  TripBanner,
} from '../vessel/screens';
import { FloodAlarmLayer } from '../devices/screens';
import type { FramePartProps } from './frameTypes';

export const AlarmBannerPart = (_: FramePartProps) => <AlarmBanner />;
export const QuietModeBannerPart = ({ navigate }: FramePartProps) => <QuietModeBanner navigate={navigate} />;
export const PushPermissionBannerPart = ({ user }: FramePartProps) => <PushPermissionBanner uid={user?.uid ?? null} />;
export const HubLocalCopyBannerPart = (_: FramePartProps) => <HubLocalCopyBanner />;
export const TripBannerPart = ({ navigate }: FramePartProps) => <TripBanner navigate={navigate} />;
export const FloodAlarmLayerPart = (_: FramePartProps) => <FloodAlarmLayer />;
export const AlarmAckDialogPart = ({ user }: FramePartProps) => <AlarmAckDialog user={user} />;
