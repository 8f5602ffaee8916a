#pragma once
// The one https download into memory (the self-updater's feed and release, the router OS
// image): libcurl limited to https, redirects included, a cap on the body, the time limits
// its caller asks for, and a failure told apart by kind so each caller can say it in its own
// words.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace qb::net {

struct HttpsDownload {
    std::string url;
    // Redirects followed, this many at most, and only to https: addresses.
    long max_redirects = 5;
    // A body longer than this ends the transfer as TooLarge at the piece that would pass it
    // (every caller sets it: 0 takes no body at all).
    std::uint64_t max_bytes = 0;
    // Whether an announced length above max_bytes ends the transfer before the body, as
    // TooLarge (libcurl's own file-size cap is set too), and the body buffer is held at the
    // announced length. Otherwise the buffer is held at `reserve` from the start.
    bool refuse_announced_excess = false;
    std::size_t reserve = 0;
    long connect_timeout_secs = 0;     // 0: libcurl's own
    long total_timeout_secs = 0;       // 0: none
    long low_speed_bytes_per_s = 0;    // slower than this ...
    long low_speed_secs = 0;           // ... for this long ends the transfer (0: never)
    std::string ca_file;               // tests trust their own authority; empty: the system's
    std::string user_agent;            // empty: none sent
    // Once, when the body of a 2xx answer starts (or, for an empty body, when the transfer
    // ends well): the announced length, when there is one.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Every piece of the body as it is kept.
    std::function<void(std::size_t length)> piece;
};

struct DownloadFailure {
    enum Kind {
        NotPrepared,      // no transfer handle could be made
        NotSetUp,         // an option was refused; `why` is libcurl's sentence, if it gave one
        Refused,          // the answer was not 2xx; `status` says which
        TooLarge,         // longer than max_bytes
        LeftHttps,        // a redirect pointed to an address that is not https
        TooManyRedirects,
        TimedOut,         // a time limit or the speed floor ended it
        Broken,           // any other failure of the transfer; `why` says which
    };
    Kind kind = Broken;
    long status = 0;
    std::string why;       // libcurl's sentence for the failure
    bool got_body = false; // some of a 2xx body had arrived
};

// The body of a 2xx answer.
std::expected<std::string, DownloadFailure> download_https(const HttpsDownload& request);

// The host of `url` as libcurl reads it; the whole text when it reads none.
std::string host_of(const std::string& url);

} // namespace qb::net
