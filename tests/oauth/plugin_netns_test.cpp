// "plugin:oauth|start" and "plugin:oauth|cancel" through the shell's plug-in host and the
// page's capability, as the page calls them: arguments decoded, answers on the reply, the
// work off the calling thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>

#include "core/runtime.hpp"
#include "oauth/loopback.hpp"
#include "shell/capability.hpp"
#include "shell/oauth_plugin.hpp"

using namespace qb;
using namespace qb::shell;

namespace {

Result<json> call(const PluginHost& host, const Capability& cap, std::string_view name, const json& args)
{
    std::promise<Result<json>> answer;
    host.invoke(cap, name, args, [&answer](Result<json> r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
}

bool port_open()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(oauth::kLoopbackPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(OAuthPlugin, StartAndCancelThroughTheHost)
{
    RecordingEventSink sink;
    BlockingPool blocking;
    oauth::LoopbackCatcher catcher(sink);
    PluginHost host;
    register_oauth_plugin(host, catcher, blocking);
    auto cap = Capability::from_list(capability_list());
    ASSERT_TRUE(cap.has_value());

    auto started = call(host, *cap, "plugin:oauth|start",
                        json{{"config", {{"ports", {14205}}, {"response", "Signed in."}}}});
    ASSERT_TRUE(started.has_value()) << started.error();
    EXPECT_EQ(*started, json(14205));
    EXPECT_TRUE(port_open());

    auto again = call(host, *cap, "plugin:oauth|start", json{{"config", {{"ports", {14205}}}}});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), oauth::port_taken_sentence(14205));

    auto bad = call(host, *cap, "plugin:oauth|cancel", json::object());
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(port_open());

    auto cancelled = call(host, *cap, "plugin:oauth|cancel", json{{"port", 14205}});
    ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
    EXPECT_EQ(*cancelled, json(nullptr));
    EXPECT_FALSE(port_open());
}
