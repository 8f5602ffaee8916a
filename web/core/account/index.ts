// The e-mail confirmation hold and the contact verification calls.

export { EmailVerifyPanel, type EmailVerifyPanelProps, type PanelUser } from './EmailVerifyPanel';
export { needsEmailVerification, isDemoTestDomainEmail } from './emailVerification';
export {
  requestConsent,
  verifyCall,
  verifyConfirm,
  verifyErrorText,
  verifyStart,
  type VerifyChannel,
  type VerifyResult,
} from './verifyContact';
