#pragma once
// Starts the router stand-in of tests/fakes/router (dropbear over a chrooted busybox tree
// with logging stubs) on the given loopback address and ports, in its own tree, and ends it
// by its pid. Only inside the suite's private network namespace.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qb::router::testing {

inline constexpr const char* kRouterPassword = "harbour-Admin-7";

struct StandInOptions {
    std::string address = "127.0.0.2";
    std::vector<std::uint16_t> ports{22};
    std::string password = kRouterPassword;
    // Runs on the built tree (its root folder) before dropbear starts there.
    std::function<void(const std::filesystem::path& root)> before_start;
};

class RouterStandIn {
public:
    explicit RouterStandIn(StandInOptions options = {});
    ~RouterStandIn();
    RouterStandIn(const RouterStandIn&) = delete;
    RouterStandIn& operator=(const RouterStandIn&) = delete;

    const std::string& address() const { return m_options.address; }
    const std::filesystem::path& root() const { return m_root; }

    // Files of the router's tree, by their path on the router ("/etc/qb-release").
    std::string read(const std::string& path) const;
    bool exists(const std::string& path) const;
    void write(const std::string& path, const std::string& content, unsigned mode = 0644) const;
    void remove(const std::string& path) const;
    unsigned mode(const std::string& path) const;

    // The stand-in's logs: "dropbear.log" (sign-ins), "exec.log" (commands run), "uci.log",
    // "init.log".
    std::string log(const std::string& name) const { return read("/var/log/" + name); }
    // The number of password sign-ins dropbear has accepted so far.
    int sign_ins() const;

    // Installs the hub-lite agent and the router OS marker.
    void install_hub_lite() const;
    void install_usb_gps_tool() const;

private:
    StandInOptions m_options;
    std::filesystem::path m_base;
    std::filesystem::path m_root;
    int m_pid = -1;
};

// The body of a dropbear log line of an accepted password sign-in.
inline constexpr const char* kSignInLine = "Password auth succeeded for 'root'";

// A fresh, empty folder under /tmp for a test's host-key store; removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace qb::router::testing
