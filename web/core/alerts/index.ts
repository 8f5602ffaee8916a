// Alerts reach people: alert destinations, notification sync, alarm episodes, links into
// the page, push notifications, alert timing and the integration token.

export * from './categories';
export * from './addresses';
export * from './endpoints';
export * from './ownEndpoints';
export * from './notifSync';
export * from './store';
export * from './messagingMove';
export * from './seams';
export * from './episodes';
export * from './links';
export * from './push';
export * from './timing';
export * from './integrationToken';
export * from './managers';
export * from './consent';
