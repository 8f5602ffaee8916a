// qb-invoke COMMAND 'JSON-ARGS' [--wait SECONDS]
// qb-invoke --webhooks [HOST:]PORT [COMMAND 'JSON-ARGS'] [--wait SECONDS]
// Runs one native command through the same table the window uses, without a window.
// Prints the JSON result (exit 0) or the error sentence (exit 1); events emitted
// meanwhile go to standard output as JSON lines {"event":…,"payload":…}.
// --webhooks also runs the local web-hook receiver (on 127.0.0.1 unless a host is given;
// the application itself listens on 0.0.0.0:3030) and reports "listening on HOST:PORT" on
// standard error once it is bound; with no command it serves for --wait seconds, or until
// interrupted when no wait is given.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "lan/webhook/receiver.hpp"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: qb-invoke COMMAND ['JSON-ARGS'] [--wait SECONDS]\n"
                         "       qb-invoke --webhooks [HOST:]PORT [COMMAND ['JSON-ARGS']] [--wait SECONDS]\n");
    return 2;
}

std::mutex g_out; // one line at a time on standard output

void print_line(const std::string& line)
{
    std::lock_guard lock(g_out);
    std::cout << line << '\n' << std::flush;
}

} // namespace

int main(int argc, char** argv)
{
    std::string name, raw_args = "{}";
    double wait_secs = 0;
    int positional = 0;
    std::string webhook_host = "127.0.0.1";
    long webhook_port = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wait") {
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
    if (name.empty() && webhook_port < 0)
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
    if (webhook_port >= 0 && name.empty() && wait_secs == 0)
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    qb::BlockingPool blocking;
    std::unique_ptr<qb::lan::WebhookReceiver> receiver;
    if (webhook_port >= 0) {
        receiver = std::make_unique<qb::lan::WebhookReceiver>(events);
        auto bound = receiver->start(webhook_host, static_cast<std::uint16_t>(webhook_port));
        if (!bound) {
            std::fprintf(stderr, "qb-invoke: %s\n", bound.error().c_str());
            return 1;
        }
        std::fprintf(stderr, "qb-invoke: web-hook receiver listening on %s:%u\n",
                     webhook_host.c_str(), static_cast<unsigned>(*bound));
        if (name.empty()) {
            if (wait_secs > 0) {
                std::this_thread::sleep_for(std::chrono::duration<double>(wait_secs));
            } else {
                int sig = 0;
                sigwait(&stop_signals, &sig);
            }
            return 0;
        }
    }
    int rc = 1;
    {
        qb::TaskRuntime runtime;
        qb::CommandTable table(qb::all_commands(), {events, runtime, blocking});
        std::promise<qb::Result<qb::json>> answer;
        auto answered = answer.get_future();
        bool found = table.dispatch(name, args, [&answer](qb::Result<qb::json> r) {
            answer.set_value(std::move(r));
        });
        if (!found) {
            print_line(qb::unknown_command_error(name));
            return 1;
        }
        auto result = answered.get();
        if (result) {
            print_line(result->dump());
            rc = 0;
        } else {
            print_line(result.error());
        }
        if (wait_secs > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait_secs));
    }
    return rc;
}
