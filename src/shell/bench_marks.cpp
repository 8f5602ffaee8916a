#include "shell/bench_marks.hpp"

#include <cstdio>
#include <ctime>

namespace qb::shell {

namespace {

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
    const char* two_frames =
        "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));";
    webkit_web_view_call_async_javascript_function(view, two_frames, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_painted, nullptr);
}

} // namespace

void watch_first_paint_if_asked(WebKitWebView* view)
{
    if (g_getenv("QB_BENCH_MARKS"))
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

} // namespace qb::shell
