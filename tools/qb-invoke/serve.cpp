#include "serve.hpp"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include <glib.h>

namespace qb::invoke {

namespace {

std::string dump(const json& j)
{
    // A text that is not UTF-8 must not end the server: it is shown with U+FFFD instead.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// What the main thread knows about the session; touched on the main thread only.
struct Session {
    CommandTable& table;
    MainThreadDoor& door;
    const PrintLine& print;
    GMainLoop* loop;
    int running = 0;          // calls taken and not yet answered
    bool input_ended = false;

    void finish_if_done()
    {
        if (input_ended && running == 0)
            g_main_loop_quit(loop);
    }

    void refuse(const json& id, std::string why) { print(answer_line(id, fail(std::move(why)))); }

    void take(const std::string& line)
    {
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            return;
        json call = json::parse(line, nullptr, false);
        if (call.is_discarded())
            return refuse(nullptr, "The line is not JSON.");
        if (!call.is_object())
            return refuse(nullptr, "A call is an object {\"id\", \"cmd\", \"args\"}.");
        json id = call.contains("id") ? call["id"] : json(nullptr);
        auto cmd = call.find("cmd");
        if (cmd == call.end() || !cmd->is_string())
            return refuse(id, "The call names no command: \"cmd\" must be a string.");
        const std::string name = cmd->get<std::string>();
        json args = call.contains("args") ? call["args"] : json::object();

        ++running;
        auto answer = [this, id](Result<json> r) {
            // Here on this thread for a synchronous command, from a worker otherwise.
            auto deliver = [this, id, r = std::move(r)] {
                print(answer_line(id, r));
                --running;
                finish_if_done();
            };
            if (door.on_main_thread())
                deliver();
            else
                (void)door.post(std::move(deliver)); // the loop runs until every call is answered
        };
        if (!table.dispatch(name, args, std::move(answer))) {
            --running;
            refuse(id, unknown_command_error(name));
        }
    }
};

} // namespace

std::string answer_line(const json& id, const Result<json>& result)
{
    json line = json::object();
    line["id"] = id;
    if (result)
        line["ok"] = *result;
    else
        line["err"] = result.error();
    return dump(line);
}

void serve(int in_fd, CommandTable& table, MainThreadDoor& door, const PrintLine& print)
{
    std::unique_ptr<GMainLoop, void (*)(GMainLoop*)> loop(g_main_loop_new(nullptr, FALSE), g_main_loop_unref);
    Session session{table, door, print, loop.get()};

    // The reader hands each whole line to the main thread, in order, then the end of input.
    std::thread reader([&session, &door, in_fd] {
        std::string pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(in_fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
                (void)door.post([&session, line = pending.substr(start, nl - start)] { session.take(line); });
            pending.erase(0, start);
        }
        (void)door.post([&session, last = std::move(pending)] {
            session.take(last); // a last line without its newline still counts
            session.input_ended = true;
            session.finish_if_done();
        });
    });
    g_main_loop_run(loop.get());
    reader.join();
}

} // namespace qb::invoke
