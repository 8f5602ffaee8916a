// qb-invoke --serve: calls in, answers and events out, one JSON line each.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_table.hpp"
#include "core/events.hpp"
#include "core/main_door.hpp"
#include "core/runtime.hpp"
#include "serve.hpp"

// POSIX leaves this declaration to the program; posix_spawn below hands it on so the tool gets the
// test's own environment.
extern char** environ;

namespace qb::invoke {
namespace {

using namespace std::chrono_literals;

// Parsing makes the comparisons blind to key order and spacing, and json::parse throws on a
// malformed line, so output that is not JSON fails the test.
std::vector<json> parse_lines(const std::vector<std::string>& lines)
{
    std::vector<json> out;
    for (const auto& l : lines)
        out.push_back(json::parse(l));
    return out;
}

// serve() on this thread over a pipe that already holds the whole input, with a table of
// small commands: it returns once the input has ended and every call is answered.
struct InProcess {
    std::mutex mutex; // guards lines
    std::vector<std::string> lines;
    // The lock lets a command's thread and the thread inside serve() print at the same time
    // without tearing the vector.
    PrintLine print = [this](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    // Events go through the same print as the answers, so lines holds both in the one order in
    // which they came out.
    CallbackEventSink events{[this](std::string_view event, const json& payload) {
        print(json{{"event", event}, {"payload", payload}}.dump());
    }};
    // Members are destroyed in reverse order, so runtime, blocking and door go before the sink,
    // print, lines and the mutex that their work may still use. Keep them declared last.
    MainDoor door;
    BlockingPool blocking{4};
    TaskRuntime runtime{2};

    std::vector<json> run(const std::string& input)
    {
        // One row for each way a call can go: an answer at once, a slow answer, an event on the
        // way, and a failure.
        std::vector<Command> rows = {
            {"echo", Kind::Sync, {{"text", ArgType::Text}},
             [](const Args& a, CommandContext&) -> Result<json> { return json(a.text("text")); }},
            {"later", Kind::Async, {{"ms", ArgType::U64}},
             [](const Args& a, CommandContext&) -> Result<json> {
                 // The wait comes from the call itself, so a test decides how long this command
                 // stays unanswered.
                 std::this_thread::sleep_for(std::chrono::milliseconds(a.u64("ms")));
                 return json("late");
             }},
            {"emits", Kind::Async, {},
             [](const Args&, CommandContext& ctx) -> Result<json> {
                 // The event is emitted before the command returns, so it has to be printed ahead
                 // of the answer.
                 ctx.events.emit("nmea-data", {{"id", "a"}, {"text", "$GPGGA"}});
                 return json(nullptr);
             }},
            {"fails", Kind::Sync, {},
             [](const Args&, CommandContext&) -> Result<json> { return fail("Could not determine local IP: none"); }},
        };
        CommandTable table(std::move(rows), {events, runtime, blocking, door});
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // Nobody reads yet, so the input must fit in the pipe's buffer; a larger one would block
        // here for ever.
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        // The write end is closed by now, so serve meets the end of input right after the last
        // byte. With it left open, serve would wait for more and never return.
        serve(fds[0], table, door, print);
        ::close(fds[0]);
        // Reading lines follows the same rule as writing them: only under the mutex.
        std::lock_guard lock(mutex);
        return parse_lines(lines);
    }
};

TEST(Serve, AnswersCallsInOrderWithTheirIds)
{
    InProcess p;
    auto got = p.run(R"({"id":1,"cmd":"echo","args":{"text":"first"}})"
                     "\n"
                     R"({"id":"two","cmd":"echo","args":{"text":"second"}})"
                     "\n"
                     R"({"id":3,"cmd":"fails"})"
                     "\n");
    // The id comes back with the type it was sent with, number or string. The third call has no
    // "args" and still runs; its failure puts "err" where "ok" would be.
    EXPECT_EQ(got, (std::vector<json>{json::parse(R"({"id":1,"ok":"first"})"),
                                      json::parse(R"({"id":"two","ok":"second"})"),
                                      json::parse(R"({"id":3,"err":"Could not determine local IP: none"})")}));
}

TEST(Serve, AnEventFromACommandComesOutBeforeItsAnswer)
{
    InProcess p;
    auto got = p.run(R"({"id":7,"cmd":"emits","args":{}})"
                     "\n");
    EXPECT_EQ(got, (std::vector<json>{json::parse(R"({"event":"nmea-data","payload":{"id":"a","text":"$GPGGA"}})"),
                                      json::parse(R"({"id":7,"ok":null})")}));
}

TEST(Serve, ABadLineIsAnsweredAndServingGoesOn)
{
    struct Case {
        const char* line;
        const char* want; // the answer line
    };
    // The id is null only where none can be read: a line that is not JSON, or JSON that is not an
    // object. Once the object has an id, the error carries it, whatever else is wrong with the
    // call.
    const Case cases[] = {
        {R"({"id":1,"cmd":)", R"({"id":null,"err":"The line is not JSON."})"},
        {R"([1,2])", R"({"id":null,"err":"A call is an object {\"id\", \"cmd\", \"args\"}."})"},
        {R"({"id":2,"args":{}})", R"({"id":2,"err":"The call names no command: \"cmd\" must be a string."})"},
        {R"({"id":3,"cmd":7})", R"({"id":3,"err":"The call names no command: \"cmd\" must be a string."})"},
        {R"({"id":4,"cmd":"ech"})", R"({"id":4,"err":"Command ech not found"})"},
        {R"({"id":5,"cmd":"echo","args":{"text":5}})",
         R"({"id":5,"err":"invalid args `text` for command `echo`: expected a string"})"},
        {R"({"id":6,"cmd":"echo","args":"text"})",
         R"({"id":6,"err":"invalid args for command echo: expected an object of arguments"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case gets a new InProcess, because run returns everything in lines and earlier
        // answers would otherwise show up again.
        InProcess p;
        // The empty line in the middle is skipped without an answer: three lines go in and exactly
        // two come out.
        auto got = p.run(std::string(c.line) + "\n\n" + R"({"id":"after","cmd":"echo","args":{"text":"still"}})" + "\n");
        EXPECT_EQ(got, (std::vector<json>{json::parse(c.want), json::parse(R"({"id":"after","ok":"still"})")}));
    }
}

TEST(Serve, TheEndOfInputWaitsForCallsStillRunning)
{
    InProcess p;
    // The slow call is answered after the quick one that came after it, and before serve
    // returns; the last line has no newline and still counts.
    auto got = p.run(R"({"id":"slow","cmd":"later","args":{"ms":1000}})"
                     "\n"
                     R"({"id":"quick","cmd":"echo","args":{"text":"q"}})");
    // The answers stand in the order the calls finished, not the order they arrived, so a caller
    // has to match them by id.
    EXPECT_EQ(got, (std::vector<json>{json::parse(R"({"id":"quick","ok":"q"})"),
                                      json::parse(R"({"id":"slow","ok":"late"})")}));
}

// The built tool over real pipes: stdin in, stdout out, and the process ends when its input
// does.
struct Child {
    // A pid of -1 means there is no process left to kill or reap, and a descriptor of -1 means
    // there is nothing to close.
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;

    explicit Child(const std::vector<std::string>& argv)
    {
        int i[2], o[2], e[2];
        // Without O_CLOEXEC the child would inherit i[1], the write end of its own input, and
        // would never see that input end. The copies made by dup2 below do not carry the flag, so
        // 0, 1 and 2 stay open in the child.
        EXPECT_EQ(::pipe2(i, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(o, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(e, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, i[0], 0);
        posix_spawn_file_actions_adddup2(&fa, o[1], 1);
        posix_spawn_file_actions_adddup2(&fa, e[1], 2);
        // The pointers reach into the strings of argv, which outlive the spawn call. The cast is
        // needed because posix_spawn takes char* const[], and the list must end with a null
        // pointer.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // posix_spawn does not search PATH, so args[0] has to be the path of the program.
        EXPECT_EQ(posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ), 0);
        // The child has its own copies by now, so the parent gives up the child's ends. If it kept
        // o[1] or e[1], a read of the tool's output would never see the end after the tool exits.
        posix_spawn_file_actions_destroy(&fa);
        ::close(i[0]);
        ::close(o[1]);
        ::close(e[1]);
        in = i[1];
        out = o[0];
        err = e[0];
    }
    // Runs also when a failed assertion leaves the test early, so no tool outlives its test. The
    // waitpid after the kill keeps it from staying behind as a zombie.
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // close_input sets in to -1, so a descriptor that was already closed, and whose number may
        // since have been reused, is not closed a second time.
        for (int fd : {in, out, err})
            if (fd >= 0)
                ::close(fd);
    }

    // A failed ASSERT here returns from send alone; the calling test goes on with the failure
    // recorded. The caller adds the newline that ends a call.
    void send(const std::string& text) { ASSERT_EQ(::write(in, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void close_input()
    {
        ::close(in);
        in = -1;
    }

    // The next whole line from `fd`, or "" when none came in time.
    std::string line_from(int fd, std::string& buffered, std::chrono::milliseconds limit = 10s)
    {
        // One deadline covers the whole line, so output that trickles in cannot extend the wait.
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            // Looks at what is already there before reading: one read may bring several lines.
            // With "a\nb" buffered it returns "a" and leaves "b" for the next call.
            if (auto nl = buffered.find('\n'); nl != std::string::npos) {
                std::string line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            // The check for no time left must come before poll, because poll takes a negative
            // timeout as a wait without end.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // End of output and a read error both give "". An unfinished last line stays in the
            // buffer and is not returned.
            if (n <= 0)
                return "";
            buffered.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Each stream has its own buffer that lasts between calls; a shared one would mix the text of
    // the two.
    std::string out_line() { return line_from(out, m_out); }
    std::string err_line() { return line_from(err, m_err); }

    // The exit status, or -1 when the process did not end in time (it is then killed).
    int wait_exit(std::chrono::milliseconds limit = 10s)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // WNOHANG makes this a look rather than a wait, repeated every 20 ms, so the limit
            // holds even when the tool hangs.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The process has been reaped and its number may go to another one, so the
                // destructor must not kill it.
                pid = -1;
                // A tool ended by a signal also gives -1, so a crash cannot pass for exit status
                // 0.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        // pid stays set here, which leaves the kill to the destructor.
        return -1;
    }

private:
    std::string m_out, m_err;
};

TEST(ServeProcess, TheToolServesOverItsPipesUntilItsInputEnds)
{
    Child tool({QB_INVOKE, "--serve"});
    tool.send(R"({"id":1,"cmd":"local_ipv4s","args":{}})" "\n");
    tool.send("not json\n");
    tool.send(R"({"id":2,"cmd":"get_local_ip"})" "\n");
    EXPECT_EQ(json::parse(tool.out_line())["id"], 1);
    EXPECT_EQ(json::parse(tool.out_line()), json::parse(R"({"id":null,"err":"The line is not JSON."})"));
    auto second = json::parse(tool.out_line());
    EXPECT_EQ(second["id"], 2);
    // Whether there is a local address depends on the machine running the test, so either outcome
    // will do as long as the call is answered.
    EXPECT_TRUE(second.contains("ok") || second.contains("err")) << second.dump();
    tool.close_input();
    EXPECT_EQ(tool.wait_exit(), 0);
}

// With the receiver on a free loopback port, a device's call comes out as event lines
// between the answers of the same session.
TEST(ServeProcess, ReceiverEventsComeOutBetweenAnswers)
{
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide; the
    // tool names the port on its error stream.
    Child tool({QB_INVOKE, "--webhooks", "127.0.0.1:0", "--serve"});
    const std::string ready = tool.err_line();
    const auto colon = ready.rfind(':');
    ASSERT_NE(ready.find("listening on 127.0.0.1:"), std::string::npos) << ready;
    const int port = std::stoi(ready.substr(colon + 1));

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // "Connection: close" makes the receiver close the connection after its reply, which is what
    // ends the read loop below.
    const std::string request = "GET /api/shelly?vid=v1&device=d&event=leak&k=s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buf[512];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);

    // One request yields two events in a fixed order, the specific flood-alarm first and then the
    // general shelly-local-event, so these reads cannot be swapped.
    auto flood = json::parse(tool.out_line());
    EXPECT_EQ(flood["event"], "flood-alarm");
    EXPECT_EQ(flood["payload"]["vid"], "v1");
    EXPECT_EQ(flood["payload"]["k"], "s");
    auto shelly = json::parse(tool.out_line());
    EXPECT_EQ(shelly["event"], "shelly-local-event");
    EXPECT_EQ(shelly["payload"]["device"], "d");
    // The session still answers calls after it has printed events nobody asked for.
    tool.send(R"({"id":"after","cmd":"local_ipv4s"})" "\n");
    EXPECT_EQ(json::parse(tool.out_line())["id"], "after");
    tool.close_input();
    EXPECT_EQ(tool.wait_exit(), 0);
}

} // namespace
} // namespace qb::invoke
