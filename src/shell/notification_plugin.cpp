/*
 * Registers four commands that each move their reply into a blocking-pool job, ask the notifier
 * there and answer from that job. The two state queries answer a plain value, while
 * request_permission and notify turn a failed result into a failed reply. The notifier and the
 * pool are captured by reference, so both must outlive the registered commands.
 */
#include "shell/notification_plugin.hpp"

namespace qb::shell {

void register_notification_plugin(PluginHost& host, notify::Notifier& notifier, BlockingPool& blocking)
{
    host.add("notification", "is_permission_granted", {}, [&notifier, &blocking](const Args&, const json&, Reply reply) {
        blocking.spawn([&notifier, reply = std::move(reply)] {
            reply(json(notifier.permission_state() == notify::PermissionState::Granted));
        });
    });
    host.add("notification", "permission_state", {}, [&notifier, &blocking](const Args&, const json&, Reply reply) {
        blocking.spawn([&notifier, reply = std::move(reply)] {
            reply(json(std::string(notify::to_text(notifier.permission_state()))));
        });
    });
    host.add("notification", "request_permission", {}, [&notifier, &blocking](const Args&, const json&, Reply reply) {
        blocking.spawn([&notifier, reply = std::move(reply)] {
            auto r = notifier.request_permission();
            reply(r ? Result<json>(json(std::string(notify::to_text(*r)))) : Result<json>(fail(r.error())));
        });
    });
    host.add("notification", "notify",
             {{"title", ArgType::Text},
              {"body", ArgType::Text, Presence::Optional},
              {"silent", ArgType::Bool, Presence::Optional}},
             [&notifier, &blocking](const Args& a, const json&, Reply reply) {
                 // Built before the job is spawned, because the decoded arguments end with the
                 // call while the job may run later. A missing body becomes empty text, a missing
                 // silent false.
                 notify::Notification n{a.text("title"), a.opt<std::string>("body").value_or(""),
                                        a.opt<bool>("silent").value_or(false)};
                 blocking.spawn([&notifier, n = std::move(n), reply = std::move(reply)] {
                     auto r = notifier.notify(n);
                     reply(r ? Result<json>(json(nullptr)) : Result<json>(fail(r.error())));
                 });
             });
}

} // namespace qb::shell
