/*
 * Wraps one call of net::download_https for the updater and turns its failures into sentences for
 * the user. The address is checked before a request is built, then the caller's limits go into
 * that request. Pieces reported during the call are counted in a local total that both the
 * callback and the final flush use.
 */
#include "update/download.hpp"

#include "net/download.hpp"

namespace qb::update {

namespace {

// Progress goes to the page in pieces of at least this size, not one event per buffer.
constexpr std::size_t kProgressStep = 256u << 10;

std::string mib(std::size_t bytes)
{
    // The shift drops any part of a MiB: 1.5 MiB gives "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

Result<std::string> download(const std::string& url, const DownloadLimits& limits, const DownloadProgress& events,
                             const std::string& what)
{
    if (!url.starts_with("https://"))
        return fail("Quaybright downloads " + what + " only over https, not from \u201c" + url + "\u201d.");
    const std::string host = net::host_of(url);
    std::size_t unreported = 0;
    // The count restarts even when nobody listens; a zero count raises no event.
    const auto flush_progress = [&] {
        if (unreported > 0 && events.progress)
            events.progress(unreported);
        unreported = 0;
    };
    net::HttpsDownload request{
        .url = url,
        .max_redirects = limits.max_redirects,
        .max_bytes = limits.max_bytes,
        .refuse_announced_excess = true,
        .connect_timeout_secs = limits.connect_timeout_secs,
        .low_speed_bytes_per_s = limits.low_speed_bytes_per_s,
        .low_speed_secs = limits.low_speed_secs,
        .ca_file = limits.ca_file,
        .user_agent = "Quaybright-updater",
        .started = events.started,
        .piece =
            [&](std::size_t n) {
                // With pieces of 100 KiB, the third brings the count to 300 KiB, which goes out as
                // one event.
                unreported += n;
                if (unreported >= kProgressStep)
                    flush_progress();
            },
    };
    auto body = net::download_https(request);
    if (!body) {
        using F = net::DownloadFailure;
        const F& f = body.error();
        const std::string from = "The download of " + what + " from " + host;
        switch (f.kind) {
        case F::NotPrepared:
        case F::NotSetUp:
            return fail("The download of " + what + " could not be prepared.");
        case F::TooLarge:
            return fail(from + " is larger than " + mib(limits.max_bytes) + ", more than any release of Quaybright.");
        case F::Refused:
            return fail(from + " failed: the server answered " + std::to_string(f.status) + ".");
        case F::LeftHttps:
            return fail(from + " was sent on to an address that is not https.");
        case F::TooManyRedirects:
            return fail(from + " was sent on too many times.");
        case F::TimedOut:
            return fail(from + " stalled.");
        // Leaves the switch for the general sentence below, the only one that quotes `why`.
        case F::Broken:
            break;
        }
        return fail(from + " failed: " + f.why + ".");
    }
    // Reports the remainder below kProgressStep, without which the reported lengths would fall
    // short of the body's. A failed download returns earlier and leaves its remainder unreported.
    flush_progress();
    return std::move(*body);
}

} // namespace qb::update
