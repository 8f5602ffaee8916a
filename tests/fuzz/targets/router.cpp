// What routers answer over SSH, as the marker readers take it, and the router addresses the
// page names.
#include "../targets.hpp"
#include "router/target.hpp"

namespace qb::fuzz {

int router_text(const std::uint8_t* data, std::size_t size)
{
    auto [output, prefix] = split_at_nul(text_of(data, size));
    auto value = router::marker(output, prefix);
    if (value)
        expect(value->size() <= output.size(), "a marker's value comes from the output");
    for (std::string_view p : {"QB_OS=", "BOARD=", "FREE_MB=", "QB_AGENT="})
        (void)router::marker(output, p);
    (void)router::has_word(output, "QB_DRY_RUN_OK");
    std::uint16_t port = size >= 2 ? std::uint16_t(data[0] << 8 | data[1]) : 22;
    (void)router::lan_target(output, port);
    (void)router::lan_target(output, std::nullopt);
    return 0;
}

} // namespace qb::fuzz
