#include "router/commands.hpp"

#include "router/hub_lite.hpp"
#include "router/lockdown.hpp"

namespace qb::router {

namespace {

RouterTarget target(const Args& a)
{
    return {a.text("host"), a.text("password"), a.opt<std::uint16_t>("port")};
}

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

} // namespace qb::router
