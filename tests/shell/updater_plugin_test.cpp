// The updater plug-in as the page calls it, against the update server stand-in
// (tests/fakes/updates): the check's answer, and the download's events in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "shell/updater_plugin.hpp"
#include "support/fake_process.hpp"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

TEST(UpdaterPlugin, ChecksThenDownloadsAndInstallsWithStartedAndProgressEvents)
{
    // Started first because its opening line supplies the CA file and the public key used below.
    qb::testing::FakeProcess server{"tests/fakes/updates/main.ts", {}};
    const fs::path dir = fs::temp_directory_path() / ("qb-updater-plugin-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string bytes(300'000, 'q');
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the server is told to publish it.
    std::ofstream(dir / "payload.bin", std::ios::binary) << bytes;
    // Stands for the installed program. Its content differs from the payload, so a replacement can
    // be seen.
    std::ofstream(dir / "quaybright", std::ios::binary) << "old";
    auto feed = server.call({{"publish", {{"name", "plugin"}, {"version", "1.0.120"}, {"payload", (dir / "payload.bin").string()}}}})
                    .at("feed")
                    .get<std::string>();

    update::UpdaterEnvironment env{.current_version = "1.0.119", .executable = dir / "quaybright"};
    // Fixed, so the test asks for the same build on whatever machine it runs.
    env.target = "linux-x86_64";
    env.limits.ca_file = server.hello().at("ca").get<std::string>();
    update::Updater updater({.active = true, .endpoints = {feed}, .pubkey = server.hello().at("publicKey").get<std::string>()}, env);
    BlockingPool pool;
    RecordingEventSink events;
    PluginHost host;
    register_updater_plugin(host, updater, pool, events);
    const auto cap = *Capability::from_list(capability_list());
    auto call = [&](std::string_view name) {
        // `get` blocks until the command has answered, so the calls below run strictly one after
        // another, as check, download and install require.
        std::promise<Result<json>> answer;
        host.invoke(cap, name, json::object(), [&](Result<json> r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    };

    auto offer = call("plugin:updater|check");
    ASSERT_TRUE(offer) << offer.error();
    EXPECT_EQ(offer->at("version"), "1.0.120");
    EXPECT_EQ(offer->at("currentVersion"), "1.0.119");

    auto done = call("plugin:updater|download_and_install");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, json(nullptr));
    auto seen = events.take();
    // One Started, at least one Progress and one Finished.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().payload, (json{{"event", "Started"}, {"data", {{"contentLength", bytes.size()}}}}));
    EXPECT_EQ(seen.back().payload, (json{{"event", "Finished"}, {"data", json::object()}}));
    std::size_t sum = 0;
    // Skips the first and last events, checked above. Writing `i + 1 < size` avoids subtracting
    // from an unsigned size.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].name, kUpdaterEvent);
        EXPECT_EQ(seen[i].payload.at("event"), "Progress");
        sum += seen[i].payload.at("data").at("chunkLength").get<std::size_t>();
    }
    // `chunkLength` is the size of one piece, not a running total, so the pieces must add up to
    // 300,000, the `contentLength` announced at the start.
    EXPECT_EQ(sum, bytes.size());
    std::ifstream in(dir / "quaybright", std::ios::binary);
    // The executable's path now holds the payload, byte for byte.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    // The install above used up the verified download, so a second one has nothing to work on and
    // must say so.
    auto again = call("plugin:updater|install");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "No verified update is waiting to be installed.");
    fs::remove_all(dir);
}

} // namespace
} // namespace qb::shell
