#pragma once
// The one window, "main", and its web view, pinned to the embedded origin.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.hpp"

namespace qb::shell {

enum class Automation { Off, On };

struct MainWindow {
    GtkWidget* window = nullptr;     // owned by GTK's toplevel list
    WebKitWebView* view = nullptr;   // owned by the window
    WebKitUserContentManager* content = nullptr;
};

// The web context with the page's scheme and the page's own storage directories. With
// automation on, a WebDriver session may drive the window; nothing else changes.
WebKitWebContext* create_web_context(const AppContext& app, Automation automation);

// Settings of the web processes that come from the environment they inherit; called before any
// thread starts. Without a GPU to render with (no DRM render node), the page's layers are
// painted on the processor (Skia's CPU path), not through GL: on Mesa's software renderer the
// GL path only adds the renderer's own buffers, about 150 MB of the web process for this page.
// A value the user set is kept.
void configure_web_processes();

// Builds the window and its web view (not yet loading anything).
MainWindow create_main_window(const AppContext& app, WebKitWebContext* context, Automation automation);

// Keeps the window on the embedded origin: another top-level address is not loaded but
// handed to shell open, and a request for a new window never opens one. `on_new_page`
// runs whenever a new document of ours is committed.
void pin_to_embedded_origin(WebKitWebView* view, std::vector<std::string> frame_origins,
                            std::function<void()> on_new_page);

// Brings the page back when its web process ends (a crash, the memory limit, a kill): says
// why on standard error, runs `on_gone` with the reason (the old page's listeners and its
// calls are gone with it) and loads the page again, so its alarms are watched again.
void reload_when_web_process_ends(WebKitWebView* view, std::function<void(WebKitWebProcessTerminationReason)> on_gone);

} // namespace qb::shell
