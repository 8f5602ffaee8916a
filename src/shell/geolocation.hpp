#pragma once
// The page's navigator.geolocation on Linux. WebKitGTK refuses every geolocation request
// the shell leaves unanswered, so the shell answers: it allows the permission request while
// the view shows the embedded page (and refuses it for anything else), and serves the
// geolocation manager's start and stop from the location broker, a fix at once and then
// every 10 s while started.
#include <memory>

#include <webkit2/webkit2.h>

#include "core/main_thread.hpp"
#include "core/runtime.hpp"
#include "position/location.hpp"

namespace qb::shell {

// Connects the view and the context's geolocation manager; the service lives as long as
// the application.
void serve_geolocation(WebKitWebContext* context, WebKitWebView* view, position::LocationBroker& broker,
                       BlockingPool& blocking, MainThreadDoor& main);

} // namespace qb::shell
