// The part of the signed-in user the vessel screens read (the root frame hands its own).

export interface FrameUser {
  uid: string;
  email: string | null;
  displayName?: string | null;
}
