#pragma once
// A location provider that answers from a script instead of a location service: for tests,
// and for machines without one. Chosen by the environment variable QB_LOCATION_SCRIPT.
//
// The script is a list of steps separated by ";", one per request, the last one repeating:
//   fix LAT LON [ACC]   a fix (ACC in metres; negative means unknown; absent: unknown)
//   denied              the user refused this application
//   error TEXT          the service failed with TEXT
//   silent              no answer at all
// Any step may start with "delay MS": its answer comes that many milliseconds later.
// Answers arrive on the main thread's GLib main context, never inside start().
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/location.hpp"

namespace qb::position {

struct ScriptStep {
    enum class Kind { Fix, Denied, Error, Silent };
    Kind kind = Kind::Silent;
    double lat = 0, lon = 0, acc = -1;
    std::string text;
    std::uint32_t delay_ms = 0;
};

// The steps, or a sentence naming the step that is not understood.
Result<std::vector<ScriptStep>> parse_location_script(std::string_view script);

std::unique_ptr<platform::LocationProvider> scripted_location_provider(std::string_view script);

// QB_LOCATION_SCRIPT when set, else the system's location service.
std::unique_ptr<platform::LocationProvider> location_provider_from_environment();

} // namespace qb::position
