#pragma once
// The update feed: the release manifest at the update endpoint. Beside the page's fields
// (`version`, `minSupportedVersion`, `criticalNote`) the self-updater reads `notes`,
// `pub_date` and one entry per target under `files`:
//   {"version": "1.0.120", "notes": "…", "pub_date": "…",
//    "files": {"linux-x86_64": {"url": "https://…", "signature": "<minisign signature file>"}}}
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::update {

struct OfferedUpdate {
    std::string version;   // bare ("1.0.120")
    std::string notes;
    std::string date;
    std::string url;       // https
    std::string signature; // the text of a minisign signature file
};

// The update this feed offers to `current_version` on `target`: nothing when its version is
// not newer, or when it has no file for the target; a refusal when the feed is not one.
Result<std::optional<OfferedUpdate>> offered_update(std::string_view feed_text, std::string_view current_version,
                                                    std::string_view target);

// "quaybright <version> <target>": the trusted comment every signed release carries.
std::string trusted_comment_for(std::string_view version, std::string_view target);

// "linux-<processor>" for this executable.
std::string this_target();

} // namespace qb::update
