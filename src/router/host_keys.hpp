#pragma once
// The SSH host keys of the routers this computer has signed in to: trust on first use, one
// entry per router address and port. The first successful sign-in remembers the key the
// router presented; every later connection must present the same one, or it is ended
// before the password is sent.
//
// The file is plain text, one entry a line: "ADDRESS PORT KEY-TYPE BASE64-KEY". `forget`
// removes one router's line (after a factory reset, for instance), and so does deleting the
// line by hand. The file is read afresh on every check and every write, so such an edit, or
// another process of the app, is seen at once.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "router/target.hpp"

namespace qb::router {

struct HostKey {
    std::string type;   // as the SSH protocol names it, e.g. "ssh-ed25519"
    std::string base64; // the public key blob
    friend bool operator==(const HostKey&, const HostKey&) = default;
};

enum class HostKeyVerdict { Known, New, Changed };

class HostKeyStore {
public:
    explicit HostKeyStore(std::filesystem::path file);
    // Where the file's place could not be found, every check and remember fails with why.
    explicit HostKeyStore(Result<std::filesystem::path> file);

    // The store's file in the user's data folder.
    static Result<std::filesystem::path> default_path();

    // How the presented key compares with the remembered one. A store that exists but cannot
    // be read is a failure, not an empty store.
    Result<HostKeyVerdict> check(const RouterAddress& at, const HostKey& key);

    // Remembers the key for a router that has none yet, writing the whole file anew and
    // renaming it into place (mode 600, folder 700). The file is compared again under the
    // locks (this store's mutex, and an exclusive lock of the file "<file>.lock" that other
    // processes of the app take too): when a key was remembered meanwhile for the same router (another first connection
    // won), that one is kept and the verdict says whether the presented key is the same
    // (Known) or not (Changed); New means this key was written.
    Result<HostKeyVerdict> remember(const RouterAddress& at, const HostKey& key);

    // Forgets the router's remembered key, so that the next connection learns the one it
    // presents. True when there was one.
    Result<bool> forget(const RouterAddress& at);

    const std::filesystem::path& path() const { return m_path; }

private:
    const std::filesystem::path m_path;
    const std::optional<std::string> m_unavailable;
    std::mutex m_mutex; // guards the file within this process: every read and every rewrite of it
                        // (between processes, remember and forget also lock "<file>.lock")
};

} // namespace qb::router
