// "Help & Support": links to the web site and the community forum, each opened outside the
// app, then the support card for the signed-in member and the active vessel.

import { useMemo } from 'react';

import { isMobileApp } from '../../core/cloud/cloudEnvironment';
import { FORUM_BASE_URL, FORUM_CATEGORIES, FORUM_ROADMAP_TOPIC, forumCategoryUrl, forumTopicUrl, openExternalUrl } from '../../shell/index';
import { pageSupportCalls } from './supportCalls';
import { SupportCard, type SupportCardCalls } from './SupportCard';
import { SUPPORT_SETTINGS } from './supportLinks';

export interface HelpScreenProps {
  user: { uid: string; email: string | null } | null;
  vehicleId: string | null;
  calls?: SupportCardCalls;
  open?: (url: string) => void;
}

function ExternalLink({ url, label, open }: { url: string; label: string; open: (url: string) => void }) {
  return (
    <a
      href={url}
      className="help-link"
      onClick={(e) => {
        e.preventDefault();
        open(url);
      }}
    >
      {`${label} ↗`}
    </a>
  );
}

export default function HelpScreen({ user, vehicleId, calls, open = (url) => void openExternalUrl(url) }: HelpScreenProps) {
  const supportCalls = useMemo(() => calls ?? pageSupportCalls(user?.uid ?? null, vehicleId), [calls, user?.uid, vehicleId]);
  return (
    <div className="help-screen">
      <h1>Help &amp; Support</h1>
      <div className="glass-card">
        <h2>Help</h2>
        {!isMobileApp() && (
          <p className="help-links">
            <ExternalLink url={`${SUPPORT_SETTINGS.webSite}/getting-started`} label="Getting started" open={open} />
            <ExternalLink url={`${SUPPORT_SETTINGS.webSite}/faq`} label="Docs & FAQ" open={open} />
          </p>
        )}
        <h3>Community forum</h3>
        <p>Where boaters compare installs, wiring and router setups, and vote on what gets built next. Signs in with your Quaybright account.</p>
        <p className="help-links">
          <ExternalLink url={FORUM_BASE_URL} label="Open the forum" open={open} />
          {FORUM_CATEGORIES.map((c) => (
            <ExternalLink key={c.id} url={forumCategoryUrl(c)} label={c.label} open={open} />
          ))}
          <ExternalLink url={forumTopicUrl(FORUM_ROADMAP_TOPIC)} label={FORUM_ROADMAP_TOPIC.label} open={open} />
        </p>
      </div>
      <SupportCard uid={user?.uid ?? null} email={user?.email ?? null} vehicleId={vehicleId} calls={supportCalls} />
    </div>
  );
}

export { HelpScreen };
