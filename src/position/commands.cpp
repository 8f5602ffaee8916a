/*
 * Each command body unpacks its arguments, calls the feed, the listeners or the broker, and turns
 * the outcome into JSON or a failure.
 */
#include "position/commands.hpp"

#include "position/nmea_feed.hpp"

namespace qb::position {

namespace {

NmeaSource source_of(const Args& a)
{
    return {a.text("host"), a.u16("port"), transport_of(a.text("protocol"))};
}

} // namespace

Result<json> read_nmea_command(const Args& a)
{
    // A timeoutMs of 100 becomes a 500 ms window, and 60000 becomes 15000.
    return json(QB_TRY(read_nmea(source_of(a), capture_window(a.opt<std::uint64_t>("timeoutMs")))));
}

Result<json> start_nmea_listener_command(NmeaListeners& listeners, const Args& a, CommandContext& ctx)
{
    if (auto started = listeners.start(ctx.events, a.text("id"), source_of(a)); !started)
        return fail(started.error());
    return json(nullptr);
}

Result<json> stop_nmea_listener_command(NmeaListeners& listeners, const Args& a)
{
    listeners.stop_listener(a.text("id"));
    return json(nullptr);
}

Result<json> current_position_command(LocationBroker& broker, CommandContext& ctx)
{
    // Must not run on the main thread: the broker posts its work there and blocks, so the wait
    // would hold up its own answer until it timed out.
    return position_json(QB_TRY(broker.current_position(ctx.main)));
}

} // namespace qb::position
