/*
 * Turns the page's arguments into calls on the router functions, and their answers into JSON. Most
 * bodies build the router's address and sign-in through target(), add their own arguments and pass
 * the function's text through as_json(). Forgetting a key is the exception: it works on the
 * host-key store directly and answers a boolean.
 */
#include "router/commands.hpp"

#include "router/hub_lite.hpp"
#include "router/lockdown.hpp"
#include "router/os_install.hpp"

namespace qb::router {

namespace {

RouterTarget target(const Args& a)
{
    return {a.text("host"), a.text("password"), a.opt<std::uint16_t>("port")};
}

// QB_TRY hands a failure straight back to the caller, so only a success is turned into a JSON
// string.
Result<json> as_json(Result<std::string> r)
{
    return json(QB_TRY(std::move(r)));
}

} // namespace

Result<json> enroll_qb_os_hub_lite_command(HostKeyStore& keys, const Args& a)
{
    return as_json(enroll_qb_os_hub_lite(keys, target(a), a.text("config")));
}

Result<json> set_hub_lite_gps_device_command(HostKeyStore& keys, const Args& a)
{
    // An absent device is not an error: it is passed on as none, which sets the router's GPS
    // source to auto.
    return as_json(set_hub_lite_gps_device(keys, target(a), a.opt<std::string>("device")));
}

Result<json> list_router_serial_ports_command(HostKeyStore& keys, const Args& a)
{
    return as_json(list_router_serial_ports(keys, target(a)));
}

Result<json> setup_usb_gps_command(HostKeyStore& keys, const Args& a)
{
    return as_json(setup_usb_gps(keys, target(a), a.opt<bool>("force").value_or(false)));
}

Result<json> apply_lockdown_command(HostKeyStore& keys, const Args& a)
{
    return as_json(apply_lockdown(keys, target(a), a.boolean("catchAll"), a.text_list("allowMacs")));
}

Result<json> read_lockdown_command(HostKeyStore& keys, const Args& a)
{
    return as_json(read_lockdown(keys, target(a)));
}

Result<json> qb_os_probe_command(HostKeyStore& keys, const Args& a)
{
    return as_json(os_probe(keys, target(a)));
}

Result<json> forget_router_host_key_command(HostKeyStore& keys, const Args& a)
{
    // Keys are kept per address and port, so forgetting a router on one port leaves an entry for
    // another port alone.
    const auto at = QB_TRY(lan_target(a.text("host"), a.opt<std::uint16_t>("port")));
    return json(QB_TRY(keys.forget(at)));
}

Result<json> qb_os_flash_command(HostKeyStore& keys, const OsRelease& release, const Args& a)
{
    // Designated initialisers must follow the order in which OsFlashRequest declares its fields.
    OsFlashRequest req{
        .target = target(a),
        .board = a.text("board"),
        .image_url = a.text("imageUrl"),
        .sha256 = a.text("sha256"),
        .size = a.u64("size"),
        .uplink_role = a.text("uplinkRole"),
        .reader_sha256 = a.text("readerSha256"),
        .hub_lite_config = a.text("hubLiteConfig"),
        .dry_run = a.boolean("dryRun"),
    };
    return as_json(os_flash(keys, release, req));
}

} // namespace qb::router
