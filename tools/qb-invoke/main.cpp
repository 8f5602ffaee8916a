// qb-invoke COMMAND 'JSON-ARGS' [--wait SECONDS]
// qb-invoke --webhooks [HOST:]PORT [COMMAND 'JSON-ARGS'] [--wait SECONDS]
// qb-invoke [--webhooks [HOST:]PORT] --serve
// (any form) [--os-release URL] [--os-release-ca FILE]
// Runs one native command through the same table the window uses, without a window.
// Prints the JSON result (exit 0) or the error sentence (exit 1); events emitted
// meanwhile go to standard output as JSON lines {"event":…,"payload":…}.
// --serve speaks the bridge's protocol over standard input and output instead (serve.hpp):
// one call per input line, one answer or event per output line, until the input ends.
// --webhooks also runs the local web-hook receiver (on 127.0.0.1 unless a host is given;
// the application itself listens on 0.0.0.0:3030) and reports "listening on HOST:PORT" on
// standard error once it is bound; with no command it serves for --wait seconds, or until
// interrupted when no wait is given.
// --os-release and --os-release-ca point qb_os_flash at a test's own release server: the
// location images must lie under (https://…/) and the certificate authorities to trust for
// the download, in place of the build's location and the system's trust store.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include <glib.h>

#include "commands/native_state.hpp"
#include "commands/services.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "core/main_door.hpp"
#include "core/runtime.hpp"
#include "lan/webhook/receiver.hpp"
#include "router/os_release.hpp"
#include "serve.hpp"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: qb-invoke COMMAND ['JSON-ARGS'] [--wait SECONDS]\n"
                         "       qb-invoke --webhooks [HOST:]PORT [COMMAND ['JSON-ARGS']] [--wait SECONDS]\n"
                         "       qb-invoke [--webhooks [HOST:]PORT] --serve\n"
                         "options for any form: --os-release https://HOST/PATH/ --os-release-ca FILE\n");
    return 2;
}

std::mutex g_out; // one line at a time on standard output

void print_line(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::cout << line << '\n' << std::flush;
}

// The tool's main loop, on GLib's default context: the one the main door posts to.
class MainLoop {
public:
    MainLoop() : m_loop(g_main_loop_new(nullptr, FALSE)) {}
    ~MainLoop() { g_main_loop_unref(m_loop); }
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void run() { g_main_loop_run(m_loop); }
    void quit() { g_main_loop_quit(m_loop); }

    void run_for(std::chrono::duration<double> span)
    {
        const auto ms = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
        g_timeout_add(ms, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, m_loop);
        run();
    }

private:
    GMainLoop* m_loop;
};

} // namespace

int main(int argc, char** argv)
{
    std::string name, raw_args = "{}";
    double wait_secs = 0;
    int positional = 0;
    std::string webhook_host = "127.0.0.1";
    long webhook_port = -1;
    bool serving = false;
    std::optional<std::string> os_release_base, os_release_ca;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--serve") {
            serving = true;
        } else if (a == "--os-release") {
            if (i + 1 >= argc || !qb::router::valid_release_base(argv[i + 1]))
                return usage();
            os_release_base = argv[++i];
        } else if (a == "--os-release-ca") {
            if (i + 1 >= argc || !*argv[i + 1])
                return usage();
            os_release_ca = argv[++i];
        } else if (a == "--wait") {
            if (i + 1 >= argc)
                return usage();
            char* end = nullptr;
            wait_secs = std::strtod(argv[++i], &end);
            if (!end || *end || wait_secs < 0)
                return usage();
        } else if (a == "--webhooks") {
            if (i + 1 >= argc)
                return usage();
            std::string where = argv[++i];
            if (auto colon = where.rfind(':'); colon != std::string::npos) {
                webhook_host = where.substr(0, colon);
                where = where.substr(colon + 1);
            }
            char* end = nullptr;
            webhook_port = std::strtol(where.c_str(), &end, 10);
            if (where.empty() || !end || *end || webhook_port < 0 || webhook_port > 65535)
                return usage();
        } else if (positional == 0) {
            name = a;
            ++positional;
        } else if (positional == 1) {
            raw_args = a;
            ++positional;
        } else {
            return usage();
        }
    }
    if (serving ? !name.empty() || wait_secs > 0 : name.empty() && webhook_port < 0)
        return usage();

    qb::json args = qb::json::parse(raw_args, nullptr, false);
    if (args.is_discarded()) {
        std::fprintf(stderr, "qb-invoke: the arguments are not valid JSON\n");
        return 2;
    }

    qb::CallbackEventSink events([](std::string_view event, const qb::json& payload) {
        qb::json line;
        line["event"] = event;
        line["payload"] = payload;
        print_line(line.dump());
    });
    // Serving until interrupted: every thread started below inherits the blocked signals,
    // so the main thread alone takes them and the receiver stops in order.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (webhook_port >= 0 && name.empty() && wait_secs == 0 && !serving)
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Teardown runs bottom-up: the table goes, the native state stops, the pools wait for
    // their tasks, then the state and the door go (see commands/native_state.hpp).
    qb::MainDoor door; // this thread runs the loop
    qb::NativeState state;
    qb::BlockingPool blocking;
    qb::TaskRuntime runtime;
    qb::StopNativeState stop_state(state);
    if (os_release_base)
        state.os_release->base = *os_release_base;
    if (os_release_ca)
        state.os_release->ca_file = *os_release_ca;
    if (webhook_port >= 0) {
        auto receiver = std::make_unique<qb::lan::WebhookReceiver>(events);
        auto bound = receiver->start(webhook_host, static_cast<std::uint16_t>(webhook_port));
        if (!bound) {
            std::fprintf(stderr, "qb-invoke: %s\n", bound.error().c_str());
            return 1;
        }
        std::fprintf(stderr, "qb-invoke: web-hook receiver listening on %s:%u\n",
                     webhook_host.c_str(), static_cast<unsigned>(*bound));
        state.services->adopt(std::move(receiver));
        if (name.empty() && !serving) {
            if (wait_secs > 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(wait_secs));
            } else {
                int sig = 0;
                sigwait(&stop_signals, &sig);
            }
            return 0;
        }
    }

    qb::CommandTable table(qb::all_commands(state), {events, runtime, blocking, door});
    if (serving) {
        qb::invoke::serve(STDIN_FILENO, table, door, print_line);
        door.close();
        return 0;
    }
    MainLoop loop;
    std::optional<qb::Result<qb::json>> result;
    bool found = table.dispatch(name, args, [&](qb::Result<qb::json> r) {
        // Answered inline for a synchronous command, from a worker otherwise: either way the
        // answer is read on this thread, inside the loop.
        (void)door.post([&, r = std::move(r)]() mutable {
            result = std::move(r);
            loop.quit();
        });
    });
    if (!found) {
        print_line(qb::unknown_command_error(name));
        return 1;
    }
    loop.run();
    int rc = 1;
    if (*result) {
        print_line((*result)->dump());
        rc = 0;
    } else {
        print_line(result->error());
    }
    // Events and main-thread work keep flowing while the tool waits.
    if (wait_secs > 0)
        loop.run_for(std::chrono::duration<double>(wait_secs));
    door.close();
    return rc;
}
