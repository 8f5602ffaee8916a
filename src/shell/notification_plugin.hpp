#pragma once
// The notification plug-in as the page reaches it, over the desktop notifier of qb_notify:
//   "plugin:notification|is_permission_granted" {} -> boolean
//   "plugin:notification|permission_state" {} -> "granted" | "denied"
//   "plugin:notification|request_permission" {} -> "granted", or the sentence of why not
//   "plugin:notification|notify" {title, body?, silent?} -> null, or the sentence
// Each runs on the blocking pool: a D-Bus round trip may wait for the notification
// service, and the main thread must never wait with it.
#include "core/runtime.hpp"
#include "notify/notifier.hpp"
#include "shell/plugin_host.hpp"

namespace qb::shell {

void register_notification_plugin(PluginHost& host, notify::Notifier& notifier, BlockingPool& blocking);

} // namespace qb::shell
