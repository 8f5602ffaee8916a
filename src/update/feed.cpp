/*
 * Turns the text of a release feed into an offer, no offer, or a refusal with its sentence. The
 * text passes shape, syntax and version checks, then the lookup for the target, and the offer is
 * filled in along the way. The version kept in the offer later goes into trusted_comment_for,
 * whose result the signature must carry, so both sides have to agree on spelling.
 */
#include "update/feed.hpp"

#include "text/json_shape.hpp"
#include "update/version.hpp"

namespace qb::update {

namespace {

// A missing key and a value of another type both give the empty string, so callers need one test
// for either.
std::string text_field(const json& obj, const char* key)
{
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string trusted_comment_for(std::string_view version, std::string_view target)
{
    return "quaybright " + std::string(version) + " " + std::string(target);
}

// Fixed when compiled: a 32-bit x86 build on a 64-bit machine still asks for linux-x86.
std::string this_target()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-x86";
#elif defined(__arm__)
    return "linux-arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "linux-riscv64";
#else
    return "linux-unknown";
#endif
}

Result<std::optional<OfferedUpdate>> offered_update(std::string_view feed_text, std::string_view current_version,
                                                    std::string_view target)
{
    // The feed comes from the network: its shape is measured before the parser recurses
    // into it or the ordered objects search their keys. A real feed is a few levels and a
    // few dozen keys.
    if (auto problem = text::json_shape_problem(feed_text, {.max_depth = 64, .max_keys = 10000}))
        return fail(*problem == text::JsonShapeProblem::TooDeep
                        ? "The update feed is nested more than 64 levels deep and was not read."
                        : "The update feed holds more than 10000 keys and was not read.");
    json feed = json::parse(feed_text, nullptr, false);
    if (feed.is_discarded() || !feed.is_object())
        return fail("The update feed is not a JSON object.");
    const std::string raw_version = text_field(feed, "version");
    if (!parse_version(raw_version))
        return fail("The update feed names no version Quaybright can read (\u201c" + raw_version + "\u201d).");
    OfferedUpdate up;
    // Stored bare, so a feed that says "v1.0.120" still leads to the trusted comment "quaybright
    // 1.0.120 linux-arm" on that target.
    up.version = bare_version(raw_version);
    // Also false when current_version does not parse, so such a build is offered nothing.
    if (!is_older_version(current_version, up.version))
        return std::optional<OfferedUpdate>();

    auto files = feed.find("files");
    if (files == feed.end() || !files->is_object())
        return std::optional<OfferedUpdate>();
    auto entry = files->find(std::string(target));
    if (entry == files->end())
        return std::optional<OfferedUpdate>();
    if (!entry->is_object())
        return fail("The update feed\u2019s entry for " + std::string(target) + " is not an object.");
    up.url = text_field(*entry, "url");
    up.signature = text_field(*entry, "signature");
    // A missing url arrives here as an empty string and is refused too. The match is
    // case-sensitive.
    if (!up.url.starts_with("https://"))
        return fail("The update feed offers " + up.version + " for " + std::string(target) +
                    " from an address that is not https.");
    if (up.signature.empty())
        return fail("The update feed offers " + up.version + " for " + std::string(target) + " without a signature.");
    up.notes = text_field(feed, "notes");
    up.date = text_field(feed, "pub_date");
    return std::optional<OfferedUpdate>(std::move(up));
}

} // namespace qb::update
