#pragma once
// The self-updater: checks the feed, downloads and verifies the offered release, keeps the
// verified bytes, and installs them over the running executable. One instance per process;
// its calls may come from any thread.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/download.hpp"
#include "update/feed.hpp"
#include "update/minisign.hpp"

namespace qb::update {

// The plug-in's settings, from the application configuration.
struct UpdaterSettings {
    bool active = true;
    std::vector<std::string> endpoints;
    std::string pubkey; // base64 of the minisign public-key file
};

struct UpdaterEnvironment {
    std::string current_version;
    std::string target = this_target();
    std::filesystem::path executable; // read at start-up (read_executable_path)
    DownloadLimits limits;            // for the release file
    std::size_t max_feed_bytes = 1u << 20;
};

class Updater {
public:
    Updater(UpdaterSettings settings, UpdaterEnvironment env);

    // The update the first endpoint that answers offers, or nothing; the offer is kept.
    Result<std::optional<OfferedUpdate>> check();

    // Downloads the kept offer and checks its signature; the verified bytes are kept for
    // install().
    Result<void> download(const DownloadProgress& events);

    // Installs the verified bytes over the executable.
    Result<void> install();

    Result<void> download_and_install(const DownloadProgress& events);

    const UpdaterEnvironment& environment() const { return m_env; }

private:
    Result<void> usable() const;

    UpdaterSettings m_settings;
    UpdaterEnvironment m_env;
    Result<PublicKey> m_key;

    std::mutex m_mutex; // guards the members below
    std::optional<OfferedUpdate> m_offer;
    std::optional<std::string> m_verified; // the offer's bytes, signature checked
    bool m_busy = false;                   // a download or install is running
};

} // namespace qb::update
