#include "shell/geolocation.hpp"

#include "position/geolocation_feed.hpp"
#include "shell/url_rules.hpp"

namespace qb::shell {

namespace {

// WebKit needs an accuracy with every position; a fix whose accuracy the service did not
// know is passed on as a wide one, never as a precise one.
constexpr double kUnknownAccuracyM = 10000;

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    if (!WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return FALSE; // WebKit's own answer for everything else
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && is_embedded_origin(uri))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

struct Service {
    WebKitGeolocationManager* manager;
    std::unique_ptr<position::GeolocationFeed> feed;
};

} // namespace

void serve_geolocation(WebKitWebContext* context, WebKitWebView* view, position::LocationBroker& broker,
                       BlockingPool& blocking, MainThreadDoor& main)
{
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);

    auto* service = new Service{webkit_web_context_get_geolocation_manager(context), nullptr};
    WebKitGeolocationManager* manager = service->manager;
    service->feed = std::make_unique<position::GeolocationFeed>(
        broker, blocking, main,
        position::GeolocationSink{
            .update =
                [manager](const position::Position& p) {
                    WebKitGeolocationPosition* pos =
                        webkit_geolocation_position_new(p.lat, p.lon, p.acc.value_or(kUnknownAccuracyM));
                    webkit_geolocation_manager_update_position(manager, pos);
                    webkit_geolocation_position_free(pos);
                },
            .failed = [manager](const std::string& sentence) {
                webkit_geolocation_manager_failed(manager, sentence.c_str());
            }});
    // Answering "start" keeps WebKit from its own provider: every fix comes from the broker.
    g_signal_connect(manager, "start", G_CALLBACK(+[](WebKitGeolocationManager*, gpointer s) -> gboolean {
                         static_cast<Service*>(s)->feed->start();
                         return TRUE;
                     }),
                     service);
    g_signal_connect(manager, "stop", G_CALLBACK(+[](WebKitGeolocationManager*, gpointer s) {
                         static_cast<Service*>(s)->feed->stop();
                     }),
                     service);
}

} // namespace qb::shell
