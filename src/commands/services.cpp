#include "commands/services.hpp"

namespace qb {

void start_background_services(CommandContext& ctx, const ServiceSettings& settings)
{
    (void)ctx;
    (void)settings;
}

} // namespace qb
