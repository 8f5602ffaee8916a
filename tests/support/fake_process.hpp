#pragma once
// One of the TypeScript fakes in tests/fakes, started for a native test through its main.ts
// (one node process, loading TypeScript through tsx from the source tree's node_modules). The fake prints one JSON line
// {"url", "port"} once it listens; a fake with a control channel then takes one JSON line
// at a time on its standard input and answers each with one JSON line. The process is
// ended by its pid when this object goes: SIGTERM, then SIGKILL when it has not exited
// within five seconds.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace qb::testing {

class FakeProcess {
public:
    // `main_ts` is relative to the source tree, e.g. "tests/fakes/linktap/main.ts".
    FakeProcess(const std::string& main_ts, const std::vector<std::string>& args)
    {
        const std::string top = QB_SOURCE_DIR;
        std::vector<std::string> argv_s{"node", "--import", "file://" + top + "/node_modules/tsx/dist/loader.mjs",
                                        top + "/" + main_ts};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        int rc = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start node for " + main_ts);
        }
        try {
            // Loading TypeScript takes node tens of seconds on a busy machine: the bound is
            // the wait bound of tests/limits.ts, which only names a fake that never starts.
            auto first = read_line(std::chrono::seconds(120));
            if (first.empty())
                throw std::runtime_error(main_ts + " did not say where it listens (is npm ci done?)");
            auto j = nlohmann::json::parse(first);
            m_hello = j;
            m_url = j.at("url").get<std::string>();
            m_port = j.at("port").get<int>();
        } catch (...) {
            stop();
            throw;
        }
    }

    FakeProcess(const FakeProcess&) = delete;
    FakeProcess& operator=(const FakeProcess&) = delete;

    ~FakeProcess() { stop(); }

    const std::string& url() const { return m_url; }
    // The whole first line, for a fake that says more than where it listens.
    const nlohmann::json& hello() const { return m_hello; }
    int port() const { return m_port; }
    // The host part of the URL ("http://HOST:PORT").
    std::string host() const
    {
        auto start = m_url.find("://") + 3;
        return m_url.substr(start, m_url.rfind(':') - start);
    }

    // Sends one control line and answers the fake's reply line.
    nlohmann::json call(const nlohmann::json& line)
    {
        std::string text = line.dump() + "\n";
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
            if (n <= 0)
                throw std::runtime_error("the fake stopped reading");
            done += static_cast<std::size_t>(n);
        }
        auto reply = read_line(std::chrono::seconds(120));
        if (reply.empty())
            throw std::runtime_error("the fake did not answer " + line.dump());
        return nlohmann::json::parse(reply);
    }

    // Ends the fake by its pid and waits for it; nothing listens where it did afterwards.
    void stop()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        m_in = m_out = -1;
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        m_pid = -1;
    }

private:
    std::string read_line(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "";
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return "";
            char buf[4096];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0)
                return "";
            m_buffer.append(buf, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    std::string m_buffer;
    std::string m_url;
    int m_port = 0;
    nlohmann::json m_hello;
};

} // namespace qb::testing
