#include "shell/app.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/native_state.hpp"
#include "commands/services.hpp"
#include "commands/table.hpp"
#include "position/location.hpp"
#include "core/command_table.hpp"
#include "core/runtime.hpp"
#include "net/curl.hpp"
#include "shell/app_context.hpp"
#include "shell/bench_marks.hpp"
#include "shell/desktop.hpp"
#include "shell/geolocation.hpp"
#include "shell/notification_plugin.hpp"
#include "shell/oauth_plugin.hpp"
#include "shell/plugins.hpp"
#include "shell/updater_plugin.hpp"
#include "shell/web_bridge.hpp"
#include "shell/window.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace qb::shell {

namespace {

// Everything the running application holds. It is made once and never destroyed: a
// started asynchronous command always runs to its answer, and a runtime that waited for
// every one of them on the way out could hold the process open. The shared native state is
// stopped when the event loop ends, so its services end in order before the process does.
struct Shell {
    NativeState state; // before the pools: their tasks may use it until they end
    TaskRuntime runtime;
    BlockingPool blocking;
    WebEventSink events;
    CommandContext commands_context{events, runtime, blocking, main_door()};
    oauth::LoopbackCatcher oauth_catcher{events};
    notify::Notifier notifier; // this desktop session's notification service
    PluginHost plugins;
    std::unique_ptr<CommandTable> commands;
    std::unique_ptr<update::Updater> updater;
    std::optional<AppContext> app;
    std::unique_ptr<WebBridge> bridge;
    MainWindow window;
    int exit_code = 0;
};

void running_failed(const std::string& why)
{
    std::fprintf(stderr, "Running the application failed: %s\n", why.c_str());
}

bool has_flag(int argc, char** argv, std::string_view flag)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] == flag)
            return true;
    return false;
}

} // namespace

MainDoor& main_door()
{
    static MainDoor* door = new MainDoor();
    return *door;
}

int run(int argc, char** argv)
{
    const std::vector<std::string> original_args(argv, argv + argc);
    // Read now: once an update is renamed over the file, the link names the old one.
    const auto exe = update::read_executable_path();
    const std::string executable = exe ? exe->string() : std::string("/proc/self/exe");
    main_door(); // the door learns which thread is the main one
    // Everything this process and its web processes write (web storage, caches, the SSH
    // identities) is this user's alone; a file meant for others sets its mode itself.
    ::umask(077);
    configure_web_processes();
    net::init_curl_once();
    const Automation automation = has_flag(argc, argv, "--automation") ? Automation::On : Automation::Off;

    auto* shell = new Shell;

    // 1. No application menu: the platform default menu exists on macOS only, and the
    //    window carries no menu of its own.

    // 2. Plug-ins, in start-up order.
    register_oauth_plugin(shell->plugins, shell->oauth_catcher, shell->blocking);
    register_shell_plugin(shell->plugins, launch_default_handler);
    register_http_plugin(shell->plugins, shell->blocking);
    register_notification_plugin(shell->plugins, shell->notifier, shell->blocking);
    register_os_plugin(shell->plugins);

    // 3. The native command table, the one handler of native commands.
    shell->commands = std::make_unique<CommandTable>(all_commands(shell->state), shell->commands_context);

    // 4. The setup step, run once the window exists.
    auto setup = [shell, original_args, executable]() -> Result<void> {
        shell->updater = std::make_unique<update::Updater>(
            shell->app->config.updater,
            update::UpdaterEnvironment{.current_version = shell->app->config.version,
                                       .executable = executable == "/proc/self/exe" ? "" : executable});
        register_updater_plugin(shell->plugins, *shell->updater, shell->blocking, shell->events);
        register_process_plugin(shell->plugins,
                                {.exit =
                                     [shell](int code) {
                                         shell->exit_code = code;
                                         main_door().post([] { gtk_main_quit(); });
                                     },
                                 .restart = [executable, original_args] { return restart_process(executable, original_args); },
                                 .last_page_end =
                                     [shell]() -> json {
                                         const auto& end = shell->bridge->last_page_end();
                                         if (!end)
                                             return json(nullptr);
                                         return json{{"reason", end->reason}, {"at", end->at_ms}};
                                     }});
        start_background_services(shell->commands_context, *shell->state.services);
        return {};
    };

    // 5. The application context, on a thread of its own with a large stack.
    std::optional<Result<AppContext>> built;
    if (!run_on_large_stack(kContextStackBytes, [&built] {
            built = build_app_context(embed::embedded_files(), embed::embedded_script_hashes(),
                                      embed::configured_hosts());
        })) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
        return 101;
    }
    if (!*built) {
        std::fprintf(stderr, "The generated application context failed during creation: %s\n",
                     built->error().c_str());
        return 101;
    }
    shell->app.emplace(std::move(**built));
    const AppContext& app = *shell->app;

    // 6. The application: event loop, built-in plug-ins, then the window "main".
    g_set_prgname("quaybright");
    if (!gtk_init_check(&argc, &argv)) {
        running_failed("no display could be opened");
        return 1;
    }
    g_set_application_name(app.config.product_name.c_str());
    auto token = new_bridge_token();
    if (!token) {
        running_failed(token.error());
        return 1;
    }
    shell->bridge = std::make_unique<WebBridge>(*shell->commands, shell->plugins, app.capability, *token);
    shell->bridge->register_event_plugin(shell->events);

    WebKitWebContext* context = create_web_context(app, automation);
    shell->window = create_main_window(app, context, automation);
    shell->bridge->attach(shell->window.view, shell->window.content, processor_arch());
    shell->events.attach(shell->bridge.get());
    shell->bridge->answer_after_events(&shell->events);
    pin_to_embedded_origin(shell->window.view, app.frame_origins,
                           [bridge = shell->bridge.get()] { bridge->page_replaced(); });
    reload_when_web_process_ends(shell->window.view, [bridge = shell->bridge.get()](WebKitWebProcessTerminationReason why) {
        bridge->web_process_ended(why);
    });
    g_signal_connect(shell->window.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    serve_geolocation(context, shell->window.view, *shell->state.location, shell->blocking, main_door());

    // 7. The setup step.
    if (auto r = setup(); !r) {
        running_failed(r.error());
        return 1;
    }

    watch_first_paint_if_asked(shell->window.view);
    add_bench_script_if_asked(shell->window.content);
    webkit_web_view_load_uri(shell->window.view, app.config.window.url.c_str());
    gtk_widget_show_all(shell->window.window);

    // 8. The event loop, until the window closes or the page asks the process to exit.
    gtk_main();
    shell->state.stop();
    return shell->exit_code;
}

} // namespace qb::shell
