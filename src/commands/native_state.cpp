#include "commands/native_state.hpp"

#include "commands/services.hpp"
#include "router/host_keys.hpp"

namespace qb {

NativeState::NativeState()
    : services(std::make_unique<BackgroundServices>()),
      router_host_keys(std::make_unique<router::HostKeyStore>(router::HostKeyStore::default_path()))
{
}

NativeState::~NativeState()
{
    stop();
}

void NativeState::stop()
{
    // Reverse order of the member list.
    services->stop();
}

} // namespace qb
