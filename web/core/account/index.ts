// The account room: the e-mail confirmation hold, the contact verification calls (they live
// with sign-in, whose sign-up step starts them), phone numbers, the rules of PATCH /api/me and
// the API tokens.

export { EmailVerifyPanel, type EmailVerifyPanelProps, type PanelUser } from './EmailVerifyPanel';
export { needsEmailVerification, isDemoTestDomainEmail } from '../signin/emailVerification';
export {
  requestConsent,
  verifyCall,
  verifyConfirm,
  verifyErrorText,
  verifyStart,
  type VerifyChannel,
  type VerifyResult,
} from '../signin/verifyContact';
export {
  API_TOKENS_KEY,
  BAD_NUMBER_TEXT,
  COUNTRY_DIAL_CODES,
  MeBodyError,
  composePhone,
  generateApiToken,
  meBody,
  phoneShown,
  readApiTokens,
  readPhone,
  shortToken,
  withNewToken,
  type ApiToken,
  type DialCode,
} from './accountData';
export { accountConfigSyncSeams } from './accountSeams';
export {
  DELETION_TEXTS,
  DESTRUCTIVE_QUERY,
  DRY_RUN_ANSWER,
  classifyAccountVessels,
  deleteAccountDataViaRoute,
  deleteVehicleViaRoute,
  leaveVehicleViaRoute,
  listMyVehicleDocs,
  notDeletedText,
  removeVessel,
  vesselDeletionKind,
  workerRemovalOptions,
  workerVehicleRemovalDeps,
  type DeletionKind,
  type DeletionResult,
  type RemoveVesselOptions,
} from './deletion';
export { ACCOUNT_DELETION_TEXTS, runAccountDeletion, type AccountDeletionOutcome, type AccountDeletionSteps } from './accountDeletion';
export { APPLE_REVOKE_UNSUPPORTED, canRevokeAppleHere, hasAppleProvider } from './appleRevocation';
export { identityAccountDeletionSteps } from './accountDeletionOps';
