#include "shell/oauth_plugin.hpp"

namespace qb::shell {

void register_oauth_plugin(PluginHost& host, oauth::LoopbackCatcher& catcher, BlockingPool& blocking)
{
    // `config` is an object of mixed values, so the catcher reads the raw arguments itself.
    host.add("oauth", "start", {}, [&catcher, &blocking](const Args&, const json& raw, Reply reply) {
        blocking.spawn([&catcher, raw, reply = std::move(reply)] { reply(catcher.start(raw)); });
    });
    host.add("oauth", "cancel", {{"port", ArgType::U16}},
             [&catcher, &blocking](const Args& a, const json&, Reply reply) {
                 blocking.spawn([&catcher, port = a.u16("port"), reply = std::move(reply)] {
                     reply(catcher.cancel(port));
                 });
             });
}

} // namespace qb::shell
