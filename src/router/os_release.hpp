#pragma once
// Where Quaybright OS releases are published, and the image download. The location is a
// setting of the build (QB_OS_RELEASE_BASE, the same one the page's manifest fetch uses);
// the application fills an OsRelease from the build and hands it to the installation row.
// Only the developer tool may point it elsewhere, for tests; the page never can.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::router {

struct OsRelease {
    // An https:// prefix ending in "/"; images are accepted only below it. Empty: none
    // is accepted.
    std::string base;
    // The certificate authorities to trust for the download; empty: the system's.
    std::string ca_file;
};

// The build's release location, with the system's trust store.
OsRelease build_os_release();

// Whether `base` can be a release location: https://, something after it, a final "/".
bool valid_release_base(std::string_view base);

// Whether `image_url` names a file below the release location `base`: the text begins with
// it, and read as a URL it keeps the same https origin and every segment of base's path, no
// segment of it decoded is "." or ".." or holds a slash or backslash, and it carries no
// user name. A server that decodes "%2e%2e" or "%2f" would otherwise serve from elsewhere.
bool image_under_release(std::string_view image_url, std::string_view base);

// The whole download may take this long.
inline constexpr long kOsDownloadLimitSeconds = 300;
// Redirects are followed, this many at most, and only to https: URLs.
inline constexpr long kOsDownloadMaxRedirects = 5;

// GETs `url` into a buffer reserved at `size` and checks it against the signed manifest's
// size and SHA-256 (lower-case hex). A body that grows past `size` is cut at the chunk
// that would pass it.
Result<std::string> download_os_image(const OsRelease& release, const std::string& url,
                                      std::uint64_t size, std::string_view sha256);

} // namespace qb::router
