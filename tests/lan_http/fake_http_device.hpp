#pragma once
// A stand-in for an HTTP device on the vessel LAN: listens on a loopback address (port 0),
// records every request it reads, and answers with raw bytes chosen by the test, so a test
// can send what a real device might (duplicate or non-ASCII headers, a trickled body,
// no answer at all).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qb::test {

struct DeviceAnswer {
    std::string head_and_body;                  // sent at once after the request was read
    std::vector<std::string> trickle;           // then these, one per interval
    std::chrono::milliseconds interval{100};
    bool silent = false;                        // read the request, then never answer
    bool endless = false;                       // the trickle pieces again and again, at once,
                                                // for as long as the caller reads
};

class FakeHttpDevice {
public:
    explicit FakeHttpDevice(const char* address = "127.0.0.1");
    ~FakeHttpDevice();
    FakeHttpDevice(const FakeHttpDevice&) = delete;
    FakeHttpDevice& operator=(const FakeHttpDevice&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string base() const; // "http://127.0.0.1:PORT"
    void answer(DeviceAnswer a);

    int connections() const { return m_connections.load(); }
    std::vector<std::string> requests() const; // raw request bytes, head and body
    std::string last_request() const;

private:
    void accept_loop();
    void serve(int fd);

    std::string m_address;
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex; // guards m_answer, m_requests, m_workers
    DeviceAnswer m_answer;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptor;
};

// A complete answer with a Content-Length.
std::string http_answer(int status, const std::string& reason, const std::vector<std::string>& headers,
                        const std::string& body);

} // namespace qb::test
