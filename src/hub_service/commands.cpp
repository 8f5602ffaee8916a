/*
 * Runs the hub service commands, each on a HubService built for that one call. The actions pass
 * their sentence or error through a shared helper into a JSON result, while status is converted
 * from its record. No state is kept between calls.
 */
#include "hub_service/commands.hpp"

#include "hub_service/hub_service.hpp"

namespace qb::hub_service {

namespace {

// The runner is declared before the service because the service holds a reference to it. Both are
// gone once the action returns, so its result must own its data.
template <typename Action>
Result<json> with_service(Action action)
{
    SpawnToolRunner tools;
    HubService service(this_computer(), tools);
    return action(service);
}

// Success becomes a plain JSON string; an error keeps its text unchanged.
Result<json> sentence(Result<std::string> r)
{
    if (!r)
        return fail(std::move(r.error()));
    return json(std::move(*r));
}

} // namespace

Result<json> hub_service_status_command(const Args&, CommandContext&)
{
    return with_service([](HubService& s) -> Result<json> { return to_json(s.status()); });
}

Result<json> hub_service_install_command(const Args&, CommandContext&)
{
    return with_service([](HubService& s) { return sentence(s.install()); });
}

Result<json> hub_service_start_command(const Args&, CommandContext&)
{
    return with_service([](HubService& s) { return sentence(s.start()); });
}

Result<json> hub_service_stop_command(const Args&, CommandContext&)
{
    return with_service([](HubService& s) { return sentence(s.stop()); });
}

Result<json> hub_service_set_auto_start_command(const Args& a, CommandContext&)
{
    const bool enabled = a.boolean("enabled");
    return with_service([enabled](HubService& s) { return sentence(s.set_auto_start(enabled)); });
}

Result<json> hub_service_remove_command(const Args&, CommandContext&)
{
    return with_service([](HubService& s) { return sentence(s.remove()); });
}

} // namespace qb::hub_service
