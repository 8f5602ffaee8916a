// The e-mail confirmation hold. The contact verification calls live with sign-in, whose
// sign-up step starts them; they are offered here too.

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
