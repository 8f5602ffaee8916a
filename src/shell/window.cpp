#include "shell/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/data_dir.hpp"
#include "shell/desktop.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/url_rules.hpp"

namespace qb::shell {

namespace {

struct PinState {
    std::vector<std::string> frame_origins;
    std::function<void()> on_new_page;
};

void hand_to_shell_open(const char* uri)
{
    if (!uri)
        return;
    if (auto r = open_outside(uri); !r)
        std::fprintf(stderr, "quaybright: %s\n", r.error().c_str());
}

bool is_blank(std::string_view uri)
{
    return uri == "about:blank" || uri == "about:srcdoc";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user)
{
    auto* pin = static_cast<PinState*>(user);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string_view u = uri ? uri : "";
        if (is_embedded_origin(u) || is_blank(u))
            return FALSE;
        // WebKit asks the same question for sub-frames and cannot say which frame asks.
        // A frame the page's policy allows (a sign-in page) goes ahead; should it be the
        // top frame after all, on_load_changed stops it before anything is shown. The
        // policy refuses other frames before they get here, so what is left is the top
        // frame leaving our origin.
        for (const auto& source : pin->frame_origins)
            if (matches_origin_source(u, source))
                return FALSE;
        webkit_policy_decision_ignore(decision);
        hand_to_shell_open(uri);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // window.open and target=_blank: never a second web view; the link goes to the
        // desktop's handler instead.
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        hand_to_shell_open(uri);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Nothing is downloaded: a response the view cannot show is dropped.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer user)
{
    auto* pin = static_cast<PinState*>(user);
    const char* uri = webkit_web_view_get_uri(view);
    bool ours = uri && is_embedded_origin(uri);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
        if (!ours) {
            std::string target = uri ? uri : "";
            webkit_web_view_stop_loading(view);
            hand_to_shell_open(target.c_str());
        }
        break;
    case WEBKIT_LOAD_COMMITTED:
        if (!ours) {
            // Not reachable through the checks above; should it happen, go home.
            webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
            break;
        }
        if (pin->on_new_page)
            pin->on_new_page();
        break;
    default:
        break;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer)
{
    hand_to_shell_open(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    return nullptr;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer view)
{
    // The session drives our one view; it never gets a second.
    return WEBKIT_WEB_VIEW(view);
}

struct AutomationInfo {
    std::string name;
    guint64 major = 0, minor = 0, micro = 0;
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user)
{
    auto* info = static_cast<AutomationInfo*>(user);
    WebKitApplicationInfo* app = webkit_application_info_new();
    webkit_application_info_set_name(app, info->name.c_str());
    webkit_application_info_set_version(app, info->major, info->minor, info->micro);
    webkit_automation_session_set_application_info(session, app);
    webkit_application_info_unref(app);
}

const char* termination_reason(WebKitWebProcessTerminationReason reason)
{
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
        return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
        return "it exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
        return "it was ended on request";
    }
    return "of an unknown reason";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer user)
{
    std::fprintf(stderr, "quaybright: the page's web process ended because %s; loading the page again\n",
                 termination_reason(reason));
    (*static_cast<std::function<void(WebKitWebProcessTerminationReason)>*>(user))(reason);
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && is_embedded_origin(uri))
        webkit_web_view_reload(view);
    else
        webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
}

} // namespace

namespace {

// Whether the machine has a GPU WebKit can render with (a DRM render node).
bool has_render_node()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

} // namespace

void configure_web_processes()
{
    if (!has_render_node())
        ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

WebKitWebContext* create_web_context(const AppContext& app, Automation automation)
{
    // The page's web storage (the lt_ and sh_ keys, the sign-in persistence) lives in a
    // directory of its own, kept between runs. It holds the vessel's secrets, so only this
    // user may read it; the process umask keeps what WebKit adds later private as well.
    gchar* data = g_build_filename(g_get_user_data_dir(), app.config.identifier.c_str(), nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), app.config.identifier.c_str(), nullptr);
    for (const char* dir : {data, cache})
        if (auto r = platform::make_private_folder(dir); !r)
            std::fprintf(stderr, "quaybright: %s\n", r.error().c_str());
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    register_embedded_scheme(context, app.files);

    if (automation == Automation::On) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        auto* info = new AutomationInfo{app.config.product_name};
        unsigned major = 0, minor = 0, micro = 0;
        std::sscanf(app.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
        info->major = major;
        info->minor = minor;
        info->micro = micro;
        g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started), info,
                              [](gpointer p, GClosure*) { delete static_cast<AutomationInfo*>(p); },
                              GConnectFlags(0));
    }
    return context;
}

MainWindow create_main_window(const AppContext& app, WebKitWebContext* context, Automation automation)
{
    MainWindow w;
    w.content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A page left for another is ended, never kept suspended for a way back: the window has
    // no back button, and a suspended page can hold the identity client's storage open
    // against the page that replaced it (which then never learns who is signed in).
    webkit_settings_set_enable_page_cache(settings, FALSE);
    w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          w.content, "settings", settings, "is-controlled-by-automation",
                                          automation == Automation::On, nullptr));
    g_object_unref(settings);

    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(w.window, app.config.window.label.c_str());
    gtk_window_set_role(GTK_WINDOW(w.window), app.config.window.label.c_str());
    gtk_window_set_title(GTK_WINDOW(w.window), app.config.window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w.window), app.config.window.width, app.config.window.height);
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    g_signal_connect(w.view, "create", G_CALLBACK(on_create), nullptr);
    // The view asks to be closed (a WebDriver session ending, or the page closing itself):
    // the window goes with it, and so, through its "destroy", does the application.
    g_signal_connect(w.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                         gtk_widget_destroy(GTK_WIDGET(window));
                     }),
                     w.window);

    if (automation == Automation::On)
        g_signal_connect(context, "automation-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
                             g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view),
                                              view);
                         }),
                         w.view);
    return w;
}

void pin_to_embedded_origin(WebKitWebView* view, std::vector<std::string> frame_origins,
                            std::function<void()> on_new_page)
{
    auto* pin = new PinState{std::move(frame_origins), std::move(on_new_page)};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), pin,
                          [](gpointer p, GClosure*) { delete static_cast<PinState*>(p); }, GConnectFlags(0));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), pin);
}

void reload_when_web_process_ends(WebKitWebView* view, std::function<void(WebKitWebProcessTerminationReason)> on_gone)
{
    using OnGone = std::function<void(WebKitWebProcessTerminationReason)>;
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                          new OnGone(std::move(on_gone)),
                          [](gpointer p, GClosure*) { delete static_cast<OnGone*>(p); },
                          GConnectFlags(0));
}

} // namespace qb::shell
