/*
 * Builds the rows that tie each command name to its kind, its argument keys and the body that
 * answers it. The functions in the unnamed namespace adapt platform and LAN calls to the common
 * body signature, turning what they return into JSON. Bodies that need an object held by
 * NativeState get it bound in, either by one of two wrappers or by a lambda in the table. The
 * argument keys written in a row must match, in name and type, those its body reads from Args,
 * since a mismatch throws inside the body and turns into a failed reply.
 */
#include "commands/table.hpp"

#include "commands/local_addresses.hpp"
#include "hub_service/commands.hpp"
#include "lan/discovery/discovery.hpp"
#include "lan/discovery/sweep.hpp"
#include "lan/gateway/gateway.hpp"
#include "lan/http/lan_http_request.hpp"
#include "platform/net_gateways.hpp"
#include "platform/net_interfaces.hpp"
#include "platform/system_settings.hpp"
#include "position/commands.hpp"
#include "router/commands.hpp"
#include "router/host_keys.hpp"
#include "router/os_release.hpp"

namespace qb {

namespace {

Result<json> local_ipv4s(const Args&, CommandContext&)
{
    return json(local_ipv4s_from(platform::list_interface_addresses()));
}

Result<json> get_local_ip(const Args&, CommandContext&)
{
    // Works from the same interface list as local_ipv4s, but this lookup may fail, and its error
    // then becomes the command's answer.
    return json(QB_TRY(get_local_ip_from(platform::list_interface_addresses())));
}

Result<json> open_os_location_settings(const Args&, CommandContext&)
{
    // Only a refusal carries text. Success has no data to report, so it is answered with JSON
    // null.
    if (auto r = platform::open_location_settings(); !r)
        return fail(r.error());
    return json(nullptr);
}

Result<json> discover_gateway(const Args&, CommandContext& ctx)
{
    // The address lookup is passed on without the QB_TRY that get_local_ip puts around the same
    // call, so its outcome is left for lan::discover_gateway to judge instead of ending the
    // command here.
    return json(lan::discover_gateway(ctx.blocking,
                                      get_local_ip_from(platform::list_interface_addresses())));
}

Result<json> discover_via_mdns(const Args& args, CommandContext& ctx)
{
    // timeoutSecs is a required key of this row, so decoding has already stored a u64 under it.
    // Were the key made optional, args.u64 would throw whenever it was left out, and the body
    // would have to read it with opt instead.
    return json(QB_TRY(lan::discover_via_mdns(ctx.blocking, args.u64("timeoutSecs"))));
}

Result<json> discover_shelly(const Args& args, CommandContext&)
{
    return QB_TRY(lan::discover_shelly(args.u64("timeoutSecs")));
}

Result<json> discover_via_subnet_scan(const Args&, CommandContext& ctx)
{
    return json(QB_TRY(lan::discover_via_subnet_scan(
        ctx.blocking, get_local_ip_from(platform::list_interface_addresses()))));
}

Result<json> default_gateways(const Args&, CommandContext&)
{
    return json(private_default_gateways(platform::list_default_gateways()));
}

// A router row's body, handed the application's store of routers' SSH host keys.
Body with_host_keys(NativeState& state, Result<json> (*body)(router::HostKeyStore&, const Args&))
{
    // The store is reached through `state` once, while the table is being built, and the lambda
    // then keeps a reference to the store itself. It must therefore exist before all_commands runs
    // and must not be replaced afterwards. The context is dropped because these bodies take only
    // the store and the arguments.
    return [&keys = *state.router_host_keys, body](const Args& a, CommandContext&) {
        return body(keys, a);
    };
}

// A listener row's body, handed the application's NMEA listener registry.
Body with_nmea_listeners(NativeState& state,
                         Result<json> (*body)(position::NmeaListeners&, const Args&, CommandContext&))
{
    // Binds in the same way as with_host_keys, but passes the context on as well, so a body can
    // reach the event sink and the runtime.
    return [&listeners = *state.nmea_listeners, body](const Args& a, CommandContext& ctx) {
        return body(listeners, a, ctx);
    };
}

} // namespace

// A row gives name, kind, argument specs, body and the place where the body runs. That last field
// defaults to RunsOn::Runtime, so an Async row with a blocking body has to name BlockingPool
// itself. It has no effect on Sync rows, whose bodies run on the thread that calls dispatch. A
// name may appear once only, or the CommandTable constructor throws.
std::vector<Command> all_commands(NativeState& state)
{
    using enum Kind;
    // Specs shared by the router rows. As `port` is optional, a body has to read it with
    // opt<std::uint16_t>, because u16() throws when the key was omitted.
    const ArgSpec host{"host", ArgType::Text}, password{"password", ArgType::Text},
        port{"port", ArgType::U16, Presence::Optional};
    // The order of rows does not matter for lookup, but the order of keys within a row decides
    // which problem is reported first: enroll_qb_os_hub_lite called with no arguments at all
    // complains about `host`.
    return {
        {"local_ipv4s", Sync, {}, local_ipv4s},
        {"get_local_ip", Sync, {}, get_local_ip},
        {"open_os_location_settings", Sync, {}, open_os_location_settings},
        {"raw_linktap_post", Async, {{"ip", ArgType::Text}, {"payload", ArgType::Text}},
         lan::raw_linktap_post_command, RunsOn::BlockingPool},
        {"lan_http_request", Async,
         {{"url", ArgType::Text},
          {"method", ArgType::Text, Presence::Optional},
          {"headers", ArgType::Map, Presence::Optional},
          {"body", ArgType::Text, Presence::Optional},
          {"timeoutMs", ArgType::U64, Presence::Optional}},
         lan::lan_http_request_command, RunsOn::BlockingPool},
        // Discovery waits: on a browse window and on probes, which run on the blocking pool
        // themselves.
        {"discover_gateway", Async, {}, discover_gateway, RunsOn::BlockingPool},
        {"discover_via_mdns", Async, {{"timeoutSecs", ArgType::U64}}, discover_via_mdns,
         RunsOn::BlockingPool},
        {"discover_via_subnet_scan", Async, {}, discover_via_subnet_scan, RunsOn::BlockingPool},
        {"discover_shelly", Async, {{"timeoutSecs", ArgType::U64}}, discover_shelly,
         RunsOn::BlockingPool},
        {"default_gateways", Sync, {}, default_gateways},
        // The hub's background service: synchronous, an administrator prompt or a download
        // blocks the window while it runs.
        {"hub_service_status", Sync, {}, hub_service::hub_service_status_command},
        {"hub_service_install", Sync, {}, hub_service::hub_service_install_command},
        {"hub_service_start", Sync, {}, hub_service::hub_service_start_command},
        {"hub_service_stop", Sync, {}, hub_service::hub_service_stop_command},
        {"hub_service_set_auto_start", Sync, {{"enabled", ArgType::Bool}},
         hub_service::hub_service_set_auto_start_command},
        {"hub_service_remove", Sync, {}, hub_service::hub_service_remove_command},
        // Router commands: one SSH connection each, blocking from start to end.
        {"enroll_qb_os_hub_lite", Async, {host, password, {"config", ArgType::Text}, port},
         with_host_keys(state, router::enroll_qb_os_hub_lite_command), RunsOn::BlockingPool},
        {"set_hub_lite_gps_device", Async,
         {host, password, {"device", ArgType::Text, Presence::Optional}, port},
         with_host_keys(state, router::set_hub_lite_gps_device_command), RunsOn::BlockingPool},
        {"list_router_serial_ports", Async, {host, password, port},
         with_host_keys(state, router::list_router_serial_ports_command), RunsOn::BlockingPool},
        {"setup_usb_gps", Async, {host, password, {"force", ArgType::Bool, Presence::Optional}, port},
         with_host_keys(state, router::setup_usb_gps_command), RunsOn::BlockingPool},
        {"apply_lockdown", Async,
         {host, password, {"catchAll", ArgType::Bool}, {"allowMacs", ArgType::TextList}, port},
         with_host_keys(state, router::apply_lockdown_command), RunsOn::BlockingPool},
        {"read_lockdown", Async, {host, password, port},
         with_host_keys(state, router::read_lockdown_command), RunsOn::BlockingPool},
        {"forget_router_host_key", Async, {host, port},
         with_host_keys(state, router::forget_router_host_key_command), RunsOn::BlockingPool},
        // Quaybright OS: the probe, and the installation, whose download may take minutes.
        {"qb_os_probe", Async, {host, password, port},
         with_host_keys(state, router::qb_os_probe_command), RunsOn::BlockingPool},
        {"qb_os_flash", Async,
         {host, password, port, {"board", ArgType::Text}, {"imageUrl", ArgType::Text},
          {"sha256", ArgType::Text}, {"size", ArgType::U64}, {"uplinkRole", ArgType::Text},
          {"readerSha256", ArgType::Text}, {"hubLiteConfig", ArgType::Text},
          {"dryRun", ArgType::Bool}},
         [&keys = *state.router_host_keys, &release = *state.os_release](const Args& a, CommandContext&) {
             // This body needs two shared objects, while with_host_keys hands over just one, so
             // the lambda binds both. `keys` is the same store the other router rows use.
             return router::qb_os_flash_command(keys, release, a);
         },
         RunsOn::BlockingPool},
        // NMEA feeds: a capture blocks for its window; a listener runs on a thread of its own.
        {"read_nmea", Async,
         {{"host", ArgType::Text}, {"port", ArgType::U16}, {"protocol", ArgType::Text},
          {"timeoutMs", ArgType::U64, Presence::Optional}},
         [](const Args& a, CommandContext&) { return position::read_nmea_command(a); },
         RunsOn::BlockingPool},
        {"start_nmea_listener", Sync,
         {{"id", ArgType::Text}, {"host", ArgType::Text}, {"port", ArgType::U16}, {"protocol", ArgType::Text}},
         with_nmea_listeners(state, position::start_nmea_listener_command)},
        {"stop_nmea_listener", Sync, {{"id", ArgType::Text}},
         with_nmea_listeners(state, [](position::NmeaListeners& l, const Args& a, CommandContext&) {
             // The stop body takes no context, so this lambda drops it to fit the signature
             // with_nmea_listeners expects. It has to stay free of captures, or it would no longer
             // convert to a plain function pointer.
             return position::stop_nmea_listener_command(l, a);
         })},
        // The computer's own position: the wait for the main thread's answer blocks.
        {"macos_current_position", Async, {},
         [&broker = *state.location](const Args&, CommandContext& ctx) {
             // Waiting on a pool thread leaves the main thread free to produce the answer. As a
             // Sync row called from the main thread, the body would block the very thread it waits
             // for.
             return position::current_position_command(broker, ctx);
         },
         RunsOn::BlockingPool},
    };
}

} // namespace qb
