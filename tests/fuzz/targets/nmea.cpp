// NMEA chunks as a feed delivers them: the decoding of received bytes and the coalescer that
// hands them to the page. The file's inner decoding is reached by compiling the file here.
#include "position/nmea_feed.cpp"

#include "../targets.hpp"

namespace qb::fuzz {

// The input is a run of records: one byte of milliseconds since the last, one byte of
// length, then that many bytes received.
int nmea_chunks(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kCap = 512;
    position::ChunkCoalescer coalescer(std::chrono::milliseconds(20), kCap);
    auto now = position::ChunkCoalescer::Clock::time_point{};
    std::size_t at = 0;
    while (at + 2 <= size) {
        now += std::chrono::milliseconds(data[at]);
        std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
        std::string text = position::decoded(reinterpret_cast<const char*>(data + at + 2), n);
        at += 2 + n;
        if (auto out = coalescer.add(std::move(text), now))
            expect(out->size() <= kCap, "the page gets no more than the cap at once");
        if (auto out = coalescer.due(now + std::chrono::milliseconds(data[at - 1 - n])))
            expect(out->size() <= kCap, "the page gets no more than the cap at once");
    }
    return 0;
}

} // namespace qb::fuzz
