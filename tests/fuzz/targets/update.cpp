// The update feed the updater downloads, and the minisign signature files and key settings
// it checks.
#include "../targets.hpp"
#include "update/feed.hpp"
#include "update/minisign.hpp"

namespace qb::fuzz {

namespace {
// A key pair made for these targets (its secret signed the corpus's one good signature, of
// the bytes "release" with the comment "quaybright 1.0.120 linux-x86_64", and is not kept).
constexpr std::string_view kPublicKeyFile =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTg4OUI5MUYxNDIxODI2ClJXUW1HRUx4a1p1SUFjbnVEK2dwUFN4ZjYzejVueWUzTVJSMTM3SVpFMkdRMnpHMUJIQ25GMmdzCg==";
} // namespace

int update_feed(const std::uint8_t* data, std::size_t size)
{
    auto [feed, version] = split_at_nul(text_of(data, size));
    for (std::string_view current : {std::string_view("1.0.119"), version}) {
        auto offered = update::offered_update(feed, current, update::this_target());
        if (offered && *offered)
            expect(!(*offered)->version.empty(), "an offered update has a version");
    }
    return 0;
}

int update_signature(const std::uint8_t* data, std::size_t size)
{
    static const update::PublicKey key = [] {
        auto k = update::parse_public_key(kPublicKeyFile);
        expect(k.has_value(), "the targets' own key parses");
        return *k;
    }();
    auto [signature, rest] = split_at_nul(text_of(data, size));
    auto verdict = update::verify_signature(key, signature, "release", "quaybright 1.0.120 linux-x86_64");
    if (!verdict)
        expect(!verdict.error().empty(), "a refusal says why");
    (void)update::verify_signature(key, signature, rest, update::trusted_comment_for("1.0.120", update::this_target()));
    (void)update::parse_public_key(signature);
    return 0;
}

} // namespace qb::fuzz
