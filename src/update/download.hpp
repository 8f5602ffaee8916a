#pragma once
// The self-updater's https download into memory (net::download_https): redirects followed
// only a few times and only to https, a cap on the size, a floor on the speed, the start and
// progress of the body reported as it arrives, and the failures in the updater's sentences.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace qb::update {

struct DownloadLimits {
    std::size_t max_bytes = 256u << 20;   // 256 MiB: far above any release of the program
    long max_redirects = 5;
    long low_speed_bytes_per_s = 1024;    // slower than this ...
    long low_speed_secs = 30;             // ... for this long ends the transfer
    long connect_timeout_secs = 30;
    std::string ca_file;                  // tests trust their own authority; empty: the system's
};

struct DownloadProgress {
    // Once, when the body starts: its announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Pieces of the body as they arrive; their lengths add up to the body's.
    std::function<void(std::size_t chunk_length)> progress;
};

// The body of a 2xx answer at the end of at most `max_redirects` https redirects. `what`
// names the download in the sentences ("the update feed", "the update").
Result<std::string> download(const std::string& url, const DownloadLimits& limits, const DownloadProgress& events,
                             const std::string& what);

} // namespace qb::update
