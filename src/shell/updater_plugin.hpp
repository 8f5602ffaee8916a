#pragma once
// The self-updater as the page reaches it:
//   "plugin:updater|check" {} -> {version, currentVersion, notes, date} or null
//   "plugin:updater|download" {} -> null once the offered release is downloaded and verified
//   "plugin:updater|install" {} -> null once the verified release replaced the executable
//   "plugin:updater|download_and_install" {} -> null, both of the above
// A download reports to the page as the event "updater://download" with
//   {event: "Started", data: {contentLength: integer | null}}
//   {event: "Progress", data: {chunkLength: integer}}  (the lengths add up to the file's)
//   {event: "Finished", data: {}}
// Every call runs on the blocking pool.
#include <string_view>

#include "core/events.hpp"
#include "core/runtime.hpp"
#include "shell/plugin_host.hpp"
#include "update/updater.hpp"

namespace qb::shell {

inline constexpr std::string_view kUpdaterEvent = "updater://download";

void register_updater_plugin(PluginHost& host, update::Updater& updater, BlockingPool& blocking, EventSink& events);

} // namespace qb::shell
