#include "commands/services.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "lan/webhook/receiver.hpp"

namespace qb {

namespace {

// The receivers started so far; each serves on its own thread until it is stopped.
struct Running {
    std::mutex mutex; // guards receivers
    std::vector<std::unique_ptr<lan::WebhookReceiver>> receivers;

    ~Running() { stop(); }

    void stop()
    {
        std::vector<std::unique_ptr<lan::WebhookReceiver>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(receivers);
        }
        taken.clear(); // each destructor stops its server and joins its thread
    }
};

Running& running()
{
    static Running r;
    return r;
}

} // namespace

void start_background_services(CommandContext& ctx, const ServiceSettings& settings)
{
    Running& r = running();
    EventSink& events = ctx.events;
    // The bind happens inside the task so a taken port stays the receiver's own problem:
    // it is logged, and the application carries on without a receiver. The accept loop then
    // runs on the receiver's own thread, not on one of the runtime's workers.
    ctx.runtime.spawn([&r, &events, settings] {
        auto receiver = std::make_unique<lan::WebhookReceiver>(events);
        auto bound = receiver->start(settings.webhook_host, settings.webhook_port);
        if (!bound) {
            std::fprintf(stderr, "quaybright: %s; running without it\n", bound.error().c_str());
            return;
        }
        std::lock_guard lock(r.mutex);
        r.receivers.push_back(std::move(receiver));
    });
}

void stop_background_services()
{
    running().stop();
}

} // namespace qb
