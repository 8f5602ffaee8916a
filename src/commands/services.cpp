#include "commands/services.hpp"

#include <cstdio>

#include "lan/webhook/receiver.hpp"

namespace qb {

BackgroundServices::BackgroundServices() = default;

BackgroundServices::~BackgroundServices()
{
    stop();
}

void BackgroundServices::adopt(std::unique_ptr<lan::WebhookReceiver> receiver)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped) {
            m_receivers.push_back(std::move(receiver));
            return;
        }
    }
    receiver.reset(); // stopped and joined outside the lock
}

void BackgroundServices::stop()
{
    std::vector<std::unique_ptr<lan::WebhookReceiver>> taken;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        taken.swap(m_receivers);
    }
    taken.clear(); // each destructor stops its server and joins its thread
}

void start_background_services(CommandContext& ctx, BackgroundServices& services, const ServiceSettings& settings)
{
    EventSink& events = ctx.events;
    // The bind happens inside the task so a taken port stays the receiver's own problem:
    // it is logged, and the application carries on without a receiver. The accept loop then
    // runs on the receiver's own thread, not on one of the runtime's workers.
    ctx.runtime.spawn([&services, &events, settings] {
        auto receiver = std::make_unique<lan::WebhookReceiver>(events);
        auto bound = receiver->start(settings.webhook_host, settings.webhook_port);
        if (!bound) {
            std::fprintf(stderr, "quaybright: %s; running without it\n", bound.error().c_str());
            return;
        }
        services.adopt(std::move(receiver));
    });
}

} // namespace qb
