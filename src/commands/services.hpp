#pragma once
// Background services the shell's setup step starts once, for the life of the process.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/command_table.hpp"

namespace qb {

namespace lan { class WebhookReceiver; }

struct ServiceSettings {
    unsigned short webhook_port = 3030;
    std::string webhook_host = "0.0.0.0"; // every IPv4 interface: devices call it over the LAN
};

// The services running now. Each web-hook receiver serves on its own thread until it is
// stopped. Held by NativeState.
class BackgroundServices {
public:
    BackgroundServices();
    ~BackgroundServices(); // stop()
    BackgroundServices(const BackgroundServices&) = delete;
    BackgroundServices& operator=(const BackgroundServices&) = delete;

    // Keeps a bound receiver running; after stop() it is stopped at once instead.
    void adopt(std::unique_ptr<lan::WebhookReceiver> receiver);

    // Stops every service and waits for it, so that nothing emits into the context's
    // event sink after this returns.
    void stop();

private:
    std::mutex m_mutex; // guards m_receivers and m_stopped
    std::vector<std::unique_ptr<lan::WebhookReceiver>> m_receivers;
    bool m_stopped = false;
};

// Starts each background service as a detached task on the runtime. A service that fails
// (a port already taken) reports inside its own task and never stops the application.
// `services` must outlive the runtime's tasks (see NativeState).
void start_background_services(CommandContext& ctx, BackgroundServices& services,
                               const ServiceSettings& settings = {});

} // namespace qb
