// A program that updates itself the way the application does and restarts into the new file:
//   qb_update_relaunch_probe FEED-URL CA-FILE PUBKEY MARKER [ARG…]
// It reads its own path at start, checks the feed as version 1.0.119, downloads, verifies and
// installs the offered release over itself, then executes the path it read with the same
// arguments. Any failure is printed and ends it with status 1.
#include <cstdio>
#include <string>
#include <vector>

#include "update/install.hpp"
#include "update/updater.hpp"

int main(int argc, char** argv)
{
    using namespace qb::update;
    const std::vector<std::string> args(argv, argv + argc);
    auto exe = read_executable_path();
    if (argc < 5 || !exe) {
        std::fprintf(stderr, "usage: %s FEED-URL CA-FILE PUBKEY MARKER [ARG...]\n", argv[0]);
        return 1;
    }
    UpdaterEnvironment env{.current_version = "1.0.119", .executable = *exe};
    env.target = "linux-x86_64";
    env.limits.ca_file = args[2];
    Updater updater({.active = true, .endpoints = {args[1]}, .pubkey = args[3]}, env);
    auto offer = updater.check();
    if (!offer || !*offer) {
        std::fprintf(stderr, "no update: %s\n", offer ? "none offered" : offer.error().c_str());
        return 1;
    }
    if (auto r = updater.download_and_install({}); !r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    auto r = relaunch(exe->string(), args);
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
}
