#pragma once
// The OAuth loopback-redirect plug-in as the page reaches it: the catcher of qb_oauth behind
// "plugin:oauth|start" {config: {ports?, response?}} -> port and "plugin:oauth|cancel"
// {port} -> null. Both run on the blocking pool: a cancel waits for the catcher's server
// thread, which must never hold up the main thread.
#include "core/runtime.hpp"
#include "oauth/loopback.hpp"
#include "shell/plugin_host.hpp"

namespace qb::shell {

void register_oauth_plugin(PluginHost& host, oauth::LoopbackCatcher& catcher, BlockingPool& blocking);

} // namespace qb::shell
