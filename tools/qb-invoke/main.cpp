// qb-invoke COMMAND 'JSON-ARGS' [--wait SECONDS]
// Runs one native command through the same table the window uses, without a window.
// Prints the JSON result (exit 0) or the error sentence (exit 1); events emitted
// meanwhile go to standard output as JSON lines {"event":…,"payload":…}.
#include <chrono>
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

namespace {

int usage()
{
    std::fprintf(stderr, "usage: qb-invoke COMMAND ['JSON-ARGS'] [--wait SECONDS]\n");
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
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wait") {
            if (i + 1 >= argc)
                return usage();
            char* end = nullptr;
            wait_secs = std::strtod(argv[++i], &end);
            if (!end || *end || wait_secs < 0)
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
    if (name.empty())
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
    qb::BlockingPool blocking;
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
