#pragma once
// The shell's own plug-ins that are built in this version: shell open, HTTP fetch, OS
// information and process control (the event plug-in lives on the bridge). What touches
// the desktop (launching a handler, replacing the process) is handed in, so the rules
// around it can be tested without one.
#include <functional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "shell/http_fetch.hpp"
#include "shell/plugin_host.hpp"

namespace qb::shell {

// Hands a checked URL to the desktop's default handler for its scheme.
using UrlLauncher = std::function<Result<void>(const std::string& url)>;

// "plugin:shell|open" {url: text, with?: text}: opens a web, e-mail or telephone link with
// the desktop's default handler. Naming a program (`with`) is refused.
void register_shell_plugin(PluginHost& host, UrlLauncher launch);

// "plugin:http|fetch" (shapes in http_fetch.hpp); the request runs on the blocking pool.
void register_http_plugin(PluginHost& host, BlockingPool& blocking, FetchTrust trust = {});

// "plugin:os|arch" {} -> text.
void register_os_plugin(PluginHost& host);

// The processor architecture this executable was built for ("x86_64", "aarch64", ...).
std::string_view processor_arch();

struct ProcessControl {
    std::function<void(int code)> exit;     // ends the event loop, and with it the process
    std::function<Result<void>()> restart;  // replaces the process; returns only on failure
    std::function<json()> last_page_end;    // null, or {reason, at} of the page's last web process
};

// "plugin:process|exit" {code?: 0..255} -> null (the process may end before the page sees
// it); "plugin:process|restart" {} -> no answer on success (the process is replaced), a
// sentence on failure; "plugin:process|last_page_end" {} -> null before the page's web
// process first ended, else {"reason": "crashed" | "memory" | "ended", "at": Unix ms} of the
// last end, as often as it is asked.
void register_process_plugin(PluginHost& host, ProcessControl control);

} // namespace qb::shell
