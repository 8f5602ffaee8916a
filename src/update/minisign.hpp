#pragma once
// minisign signatures, checked with libsodium. A public key is the base64 text of a whole
// minisign public-key file (its comment line and its key line); a signature is the text of
// a minisign signature file: the signature line ("Ed" over the file itself, or "ED" over its
// BLAKE2b-512 digest, minisign's default), the trusted comment and the global signature that
// binds the comment to the file's signature.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::update {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key from the setting (the base64 of a minisign public-key file). A refusal names what is wrong with it.
Result<PublicKey> parse_public_key(std::string_view base64_of_key_file);

// Checks `signature_file` for `bytes` under `key` and that its trusted comment is exactly
// `trusted_comment`, so a genuinely signed file of another release cannot pass for this one.
Result<void> verify_signature(const PublicKey& key, std::string_view signature_file, std::string_view bytes,
                              std::string_view trusted_comment);

} // namespace qb::update
