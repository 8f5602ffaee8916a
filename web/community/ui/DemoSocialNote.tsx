// The note a community screen shows in place of its controls on the shared demo vessel,
// which takes no social actions.

import { DEMO_READ_ONLY_TEXT } from '../../core/store/demoAccount';

export function DemoSocialNote() {
  return (
    <p role="status" className="note" data-testid="demo-social-note">
      {DEMO_READ_ONLY_TEXT}
    </p>
  );
}
