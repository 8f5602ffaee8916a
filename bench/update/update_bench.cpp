// The self-updater's download and signature check (Updater::download: libcurl into memory,
// then the minisign check with libsodium) against the curl tool writing the file and
// `minisign -V` checking it, for one 64 MiB release from the update server stand-in on
// 127.0.0.1 (tests/fakes/updates, https with its own certificate authority). The sides
// alternate (A B A B ...), and each pair gives one ratio, so a busy machine slows both alike.
//
//   qb_bench_update [PAIRS]
//
// Exits 1 when our side takes more than 1.5 times the tools' in the median pair.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sodium.h>

#include "support/fake_process.hpp"
#include "update/updater.hpp"

namespace fs = std::filesystem;

namespace {

// Runs one command to its end and answers its exit code. A program that can't be spawned or that a
// signal ended gives -1, so 0 only ever means a normal, successful exit.
int run_tool(std::vector<std::string> args)
{
    // The pointers refer to the strings in args, which is taken by value so that they are writable
    // and outlive the spawn call.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawnp finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only stdout is discarded; stderr is inherited, so a tool's own error message still reaches
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so the median below always has at
    // least one ratio.
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The process id keeps runs going on at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("qb-bench-update-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path payload = dir / "payload.bin";
    {
        // 64u << 20 is 67,108,864 bytes, filled by 8,388,608 draws of 8 bytes each. The fixed seed
        // gives the same payload on every run.
        std::string bytes(64u << 20, '\0');
        std::mt19937_64 rng(1);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            auto v = rng();
            std::memcpy(bytes.data() + i, &v, 8);
        }
        // The temporary stream closes at the end of the statement, so the whole payload is on disk
        // before the server is given its path.
        std::ofstream(payload, std::ios::binary) << bytes;
    }

    qb::testing::FakeProcess server{"tests/fakes/updates/main.ts", {}};
    const std::string ca = server.hello().at("ca").get<std::string>();
    const std::string pubkey = server.hello().at("publicKey").get<std::string>();
    auto release = server.call({{"publish", {{"name", "bench"}, {"version", "1.0.120"}, {"payload", payload.string()}}}});
    const std::string feed = release.at("feed").get<std::string>();
    const std::string file_url = release.at("file").get<std::string>();
    // The tools' inputs: the signature file and the public-key file.
    const fs::path sig = dir / "release.minisig", pub = dir / "release.pub", out = dir / "download.bin";
    std::ofstream(sig) << release.at("signature").get<std::string>();
    {
        // Base64 text is longer than what it decodes to, so a buffer of the text's size is enough;
        // len receives the real length, and only that much is written.
        std::vector<unsigned char> raw(pubkey.size());
        std::size_t len = 0;
        if (sodium_init() < 0 || sodium_base642bin(raw.data(), raw.size(), pubkey.data(), pubkey.size(), nullptr, &len,
                                                   nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
            std::fprintf(stderr, "the server's public key is not base64\n");
            return 1;
        }
        std::ofstream(pub, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(len));
    }

    // One below the published 1.0.120, so that the check has a newer release to offer.
    qb::update::UpdaterEnvironment env{.current_version = "1.0.119", .executable = dir / "quaybright"};
    env.target = "linux-x86_64";
    env.limits.ca_file = ca;
    qb::update::Updater updater({.active = true, .endpoints = {feed}, .pubkey = pubkey}, env);
    // Done once, outside the timed loop, so the ratios leave out the feed request. A failed check
    // and a check that finds nothing both end the run, with different messages.
    auto offer = updater.check();
    if (!offer || !*offer) {
        std::fprintf(stderr, "no update offered: %s\n", offer ? "none" : offer.error().c_str());
        return 1;
    }

    std::vector<double> ours, tools, ratios;
    for (int i = 0; i < pairs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = updater.download({});
        const double a = seconds_since(t0);
        if (!r) {
            std::fprintf(stderr, "our download failed: %s\n", r.error().c_str());
            return 1;
        }
        // The tools' time includes starting two processes and writing the download to disk.
        // minisign runs even after a failed curl, and both codes are then reported.
        t0 = std::chrono::steady_clock::now();
        int curl_rc = run_tool({"curl", "-sS", "--fail", "--cacert", ca, "-o", out.string(), file_url});
        int verify_rc = run_tool({"minisign", "-V", "-q", "-p", pub.string(), "-m", out.string(), "-x", sig.string()});
        const double b = seconds_since(t0);
        if (curl_rc != 0 || verify_rc != 0) {
            std::fprintf(stderr, "the tools failed: curl %d, minisign %d\n", curl_rc, verify_rc);
            return 1;
        }
        ours.push_back(a);
        tools.push_back(b);
        // Above 1 means the updater was slower: 0.6 s against 0.5 s gives 1.2.
        ratios.push_back(a / b);
        std::printf("pair %d: updater %.3f s, curl + minisign -V %.3f s, ratio %.2f\n", i + 1, a, b, a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    // With 5 pairs this is index 2, the middle one; with 4 it is also index 2, the higher of the
    // two middle ratios.
    const double median = ratios[ratios.size() / 2];
    std::printf("64 MiB download and signature check: median ratio %.2f (updater / curl + minisign -V), goal at most 1.50\n",
                median);
    fs::remove_all(dir);
    return median <= 1.5 ? 0 : 1;
}
