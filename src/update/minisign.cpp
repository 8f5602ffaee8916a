/*
 * Decodes minisign keys and signatures and decides whether downloaded bytes match. Both formats
 * are lines of text holding base64, so one splitter and one strict decoder serve both.
 * Verification checks the signature over the bytes, then the global signature over that signature
 * and the comment, and last that the comment is the expected one. The comment is compared last
 * because its text means nothing until its signature has been proven.
 */
#include "update/minisign.hpp"

#include <optional>
#include <vector>

#include <sodium.h>

namespace qb::update {

namespace {

const std::string kBadKey = "The update key built into this version of Quaybright is not a minisign public key.";
const std::string kBadSignature = "The update\u2019s signature is not a minisign signature.";

// sodium_init gives 0 at first, 1 when already done and a negative value on failure; the static
// makes this call run once, even with several threads.
bool sodium_ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text)
{
    // Four characters carry three bytes, and the extra 3 covers a remainder. A 42-byte key is 56
    // characters: 56 / 4 * 3 + 3 gives 45, cut back to 42 below.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Decoding can stop early at a foreign character and still succeed, so the end must also be
    // the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

// The file's lines without their ends ("\r\n" or "\n").
std::vector<std::string_view> lines_of(std::string_view text)
{
    // These are views into text, which must outlive them. A final newline adds no empty line:
    // "a\r\nb\n" gives "a" and "b".
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

} // namespace

Result<PublicKey> parse_public_key(std::string_view setting)
{
    if (!sodium_ready())
        return fail("The signature library could not start.");
    auto file = from_base64(setting);
    if (!file)
        return fail(kBadKey);
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
        return fail(kBadKey);
    auto raw = from_base64(lines[1]);
    // Two letters, 8 bytes of key id and 32 of key make 42: offsets 0-1, 2-9 and 10-41.
    if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
        return fail(kBadKey);
    PublicKey key;
    std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
    std::copy(raw->begin() + 10, raw->end(), key.key.begin());
    return key;
}

Result<void> verify_signature(const PublicKey& key, std::string_view signature_file, std::string_view bytes,
                              std::string_view trusted_comment)
{
    if (!sodium_ready())
        return fail("The signature library could not start.");
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return fail(kBadSignature);
    auto sig = from_base64(lines[1]);
    auto global = from_base64(lines[3]);
    if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return fail(kBadSignature);

    const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
    const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
    if (!prehashed && !legacy)
        return fail("The update is signed with a method Quaybright does not know.");
    // A matching id proves nothing by itself; it allows a clearer sentence than a failed signature
    // check would.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
        return fail("The update is signed with another key than the one this version of Quaybright trusts.");

    const std::uint8_t* file_sig = sig->data() + 10;
    int bad;
    if (prehashed) {
        // The maximum is 64 bytes, the 512-bit digest that "ED" signatures cover; a shorter one
        // would not verify.
        std::uint8_t digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                           nullptr, 0);
        bad = crypto_sign_verify_detached(file_sig, digest, sizeof digest, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(file_sig, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                          key.key.data());
    }
    if (bad)
        return fail("The downloaded update does not match its signature: it was changed or cut short.");

    // The global signature covers the file's signature followed by the trusted comment.
    const std::string_view comment = lines[2].substr(kTrusted.size());
    // With the comment "quaybright 1.0.120 linux-x86_64", 31 characters, this is 64 + 31 = 95
    // bytes. A comment moved over from another signature fails here.
    std::vector<std::uint8_t> signed_part(file_sig, file_sig + crypto_sign_BYTES);
    signed_part.insert(signed_part.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(), key.key.data()))
        return fail("The update\u2019s trusted comment does not match its signature.");
    if (comment != trusted_comment)
        return fail("The update\u2019s signature is for \u201c" + std::string(comment) + "\u201d, not for \u201c" +
                    std::string(trusted_comment) + "\u201d.");
    return {};
}

} // namespace qb::update
