#include "commands/native_state.hpp"

#include "commands/services.hpp"

namespace qb {

NativeState::NativeState()
    : services(std::make_unique<BackgroundServices>())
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
