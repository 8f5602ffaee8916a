#pragma once
// The application context: the configuration compiled into the executable, the page's
// capability and the embedded page with its script hashes. It is built once at start-up,
// on a thread of its own with a large stack (see build_on_large_stack).
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "embed/file_server.hpp"
#include "shell/capability.hpp"
#include "update/updater.hpp"

namespace qb::shell {

struct WindowConfig {
    std::string label = "main";
    std::string title = "Quaybright";
    int width = 800;  // inner size, logical pixels
    int height = 600;
    std::string url;  // the embedded index.html
};

struct AppConfig {
    std::string product_name = "Quaybright";
    std::string version;
    std::string identifier = "com.quorbit.quaybright";
    WindowConfig window;
    // The one plug-in with settings: its feed is the download host's /stable/latest.json.
    update::UpdaterSettings updater;
};

struct AppContext {
    AppConfig config;
    Capability capability;
    std::shared_ptr<const embed::FileServer> files;
    // The outside origins the page may frame (its policy's frame-src): a navigation to
    // one of them may be a sub-frame's and is let through to the policy.
    std::vector<std::string> frame_origins;
};

// Fails with the reason when the compiled-in configuration is unusable: the capability is
// malformed or the embedded page has no index.html.
Result<AppContext> build_app_context(std::span<const embed::EmbeddedFile> files,
                                     std::span<const std::string_view> script_hashes,
                                     const embed::CspHosts& hosts);

inline constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024; // 8 MiB

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it. False when
// the thread could not be created (nothing ran).
bool run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& work);

} // namespace qb::shell
