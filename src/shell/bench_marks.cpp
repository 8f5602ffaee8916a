/*
 * Prints benchmark marks to standard error, driven by environment variables. A finished load
 * starts a script that waits for two animation frames; its completion prints the first-paint mark
 * and, in timing mode, starts a second script that reads the page's timeline. Each step is an
 * asynchronous WebKit call whose callback begins the next. A separate entry adds a user script
 * read from a file.
 */
#include "shell/bench_marks.hpp"

#include <cstdio>
#include <ctime>
#include <string>

#include "shell/url_rules.hpp"

namespace qb::shell {

namespace {

// Wall-clock time, so marks can be compared with times taken in other processes. 2 s and 500000 ns
// give 2000.0 + 0.5 = 2000.5.
double unix_ms()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// g_strcmp0 accepts null, so an unset variable simply compares unequal.
bool timing_asked() { return g_strcmp0(g_getenv("QB_BENCH_MARKS"), "timing") == 0; }

// Where the page's start-up time went, as the page's own performance timeline says: the
// navigation's phases, each resource and the paints, in milliseconds from the navigation.
constexpr const char* kPageTiming = R"js(
  const r = (x) => Math.round(x);
  const nav = performance.getEntriesByType('navigation')[0] || {};
  return JSON.stringify({
    now: r(performance.now()),
    nav: { responseEnd: r(nav.responseEnd), domInteractive: r(nav.domInteractive),
           domContentLoaded: r(nav.domContentLoadedEventEnd), load: r(nav.loadEventEnd) },
    paints: performance.getEntriesByType('paint').map((e) => [e.name, r(e.startTime)]),
    resources: performance.getEntriesByType('resource').map((e) => [e.name.slice(-60), r(e.startTime), r(e.duration)]),
    marks: performance.getEntriesByType('mark').map((e) => [e.name, r(e.startTime)]),
  });)js";

void on_timing(GObject* view, GAsyncResult* result, gpointer)
{
    // Null means the script threw or could not run; the timing line is then left out. Otherwise
    // both the value and the string made from it belong to this callback and are released below.
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (!v)
        return;
    char* text = jsc_value_to_string(v);
    std::fprintf(stderr, "qb-bench page-timing %s\n", text);
    g_free(text);
    g_object_unref(v);
}

void on_painted(GObject* view, GAsyncResult* result, gpointer)
{
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (v)
        g_object_unref(v);
    // The script's value is irrelevant, only its completion counts: the mark is printed even when
    // the call failed.
    std::fprintf(stderr, "qb-bench first-paint %.3f\n", unix_ms());
    if (timing_asked())
        webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kPageTiming, -1, nullptr, nullptr,
                                                       nullptr, nullptr, on_timing, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    // Every load is marked (a page loaded again after its web process ended too); the
    // first paint only once.
    static bool painted = false;
    if (timing_asked()) {
        // Indexed by WebKitLoadEvent, so the order must follow that enum: started 0, redirected 1,
        // committed 2, finished 3.
        static const char* const names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
        std::fprintf(stderr, "qb-bench %s %.3f\n", names[event], unix_ms());
    }
    if (event != WEBKIT_LOAD_FINISHED || painted)
        return;
    // Set before the asynchronous call, so another load that finishes while the frames are pending
    // cannot start a second measurement.
    painted = true;
    // In timing mode the handler stays connected to mark later loads. The null data must match
    // what was passed when connecting, or the handler is not found.
    if (!timing_asked())
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    // A requestAnimationFrame callback runs before its frame is painted, so the second one shows
    // that the first frame has gone through. WebKit waits for the returned promise before it calls
    // on_painted.
    const char* two_frames =
        "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(1))));";
    webkit_web_view_call_async_javascript_function(view, two_frames, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_painted, nullptr);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer)
{
    std::fprintf(stderr, "qb-bench web-process-ended %.3f\n", unix_ms());
}

} // namespace

void add_bench_script_if_asked(WebKitUserContentManager* content)
{
    const char* path = g_getenv("QB_BENCH_PAGE_SCRIPT");
    if (!path || !*path)
        return;
    gchar* source = nullptr;
    GError* error = nullptr;
    if (!g_file_get_contents(path, &source, nullptr, &error)) {
        std::fprintf(stderr, "qb-bench: no page script: %s\n", error->message);
        g_error_free(error);
        return;
    }
    std::string allow = std::string(kEmbeddedOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    // The manager takes its own reference, so ours can be dropped right after.
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_free(source);
}

void watch_first_paint_if_asked(WebKitWebView* view)
{
    // Any value turns the marks on, even an empty one; only the exact word "timing" adds the rest.
    if (g_getenv("QB_BENCH_MARKS"))
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    if (timing_asked())
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

} // namespace qb::shell
