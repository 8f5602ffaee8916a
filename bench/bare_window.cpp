// The baseline for the shell benchmarks: a bare GTK 3 + WebKitGTK window of our own that
// shows the same page from the same embedded table through a minimal scheme handler, and
// answers one script message with a reply ("bare") with the text it was sent. Nothing of
// the shell is in it: no bridge script, no capability, no origin pin, no plug-ins.
//
// With --small-page it shows a one-line page of its own instead of the application's, the
// baseline for what the application's page itself costs at start-up and in memory.
//
// --automation lets WebKitWebDriver drive it, as the shell allows. With QB_BENCH_MARKS set
// it prints "qb-bench first-paint <unix ms>" once the page has loaded and two frames have
// been drawn, the same signal the shell prints.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "embed/file_server.hpp"

namespace {

bool small_page = false;
constexpr char kSmallPage[] = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head>"
                              "<body><p>A bare window.</p></body></html>";

const qb::embed::FileServer& files()
{
    static const qb::embed::FileServer server(qb::embed::embedded_files(), qb::embed::embedded_script_hashes());
    return server;
}

void on_scheme(WebKitURISchemeRequest* request, gpointer)
{
    if (small_page) {
        GInputStream* stream = g_memory_input_stream_new_from_data(kSmallPage, sizeof kSmallPage - 1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, sizeof kSmallPage - 1, "text/html");
        g_object_unref(stream);
        return;
    }
    auto response = files().serve(webkit_uri_scheme_request_get_path(request));
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(r, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(r, headers);
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    webkit_script_message_reply_return_value(reply, value);
    return TRUE;
}

double unix_ms()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void on_painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (v)
        g_object_unref(v);
    std::fprintf(stderr, "qb-bench first-paint %.3f\n", unix_ms());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    const char* two_frames = "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));";
    webkit_web_view_call_async_javascript_function(view, two_frames, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_painted, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        automation = automation || std::strcmp(argv[i], "--automation") == 0;
        small_page = small_page || std::strcmp(argv[i], "--small-page") == 0;
    }
    gtk_init(&argc, &argv);

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "qb", on_scheme, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "qb");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation, nullptr));
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer v) {
                             g_signal_connect(session, "create-web-view",
                                              G_CALLBACK(+[](WebKitAutomationSession*, gpointer w) { return w; }), v);
                         }),
                         view);
    }
    if (g_getenv("QB_BENCH_MARKS"))
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "qb://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
