// qb_bench_nmea PORT SECONDS
// One side of bench/nmea: a real NMEA listener reading the source on 127.0.0.1:PORT for
// SECONDS, its events written out as the page's JSON by a counting sink. Prints one line:
// the sentences (line feeds) delivered, the bytes, and the seconds measured.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/events.hpp"
#include "position/nmea_listeners.hpp"

namespace {

// What the shell's event path does with each event, short of the web view: the payload is
// written as JSON text.
class CountingSink final : public qb::EventSink {
public:
    void emit(std::string_view, qb::json payload) override
    {
        const std::string wire = payload.dump();
        const auto& text = payload["text"].get_ref<const std::string&>();
        std::size_t lines = 0;
        for (char c : text)
            lines += c == '\n';
        m_lines += lines;
        m_bytes += text.size();
        m_wire += wire.size();
    }
    std::atomic<std::size_t> m_lines{0}, m_bytes{0}, m_wire{0};
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qb_bench_nmea PORT SECONDS\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const double seconds = std::atof(argv[2]);
    CountingSink sink;
    qb::position::NmeaListeners listeners;
    const auto start = std::chrono::steady_clock::now();
    if (auto r = listeners.start(sink, "bench", {"127.0.0.1", port, qb::position::Transport::Tcp}); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::size_t lines = sink.m_lines, bytes = sink.m_bytes;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    listeners.stop();
    std::printf("%zu %zu %.3f\n", lines, bytes, took);
    return 0;
}
