#pragma once
#include "core/result.hpp"

namespace qb::platform {

// Opens the system's location privacy settings without waiting for the settings program.
Result<void> open_location_settings();

} // namespace qb::platform
