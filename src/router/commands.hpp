#pragma once
// The bodies of the router rows of the command table. Each takes the host-key store the
// application owns, decodes its arguments (host, password, the optional port, then its own)
// and makes one SSH connection; the rows run them on the blocking pool.
#include "core/command_table.hpp"
#include "router/host_keys.hpp"
#include "router/os_release.hpp"

namespace qb::router {

Result<json> enroll_qb_os_hub_lite_command(HostKeyStore& keys, const Args& a);
Result<json> set_hub_lite_gps_device_command(HostKeyStore& keys, const Args& a);
Result<json> list_router_serial_ports_command(HostKeyStore& keys, const Args& a);
Result<json> setup_usb_gps_command(HostKeyStore& keys, const Args& a);
Result<json> apply_lockdown_command(HostKeyStore& keys, const Args& a);
Result<json> read_lockdown_command(HostKeyStore& keys, const Args& a);
Result<json> qb_os_probe_command(HostKeyStore& keys, const Args& a);
// Forgets the remembered SSH identity of one router (`host`, optional `port`), so that the
// next connection learns the one it presents: answers whether there was one. Dials nothing.
Result<json> forget_router_host_key_command(HostKeyStore& keys, const Args& a);
// The release location comes from the application's settings, never from the page.
Result<json> qb_os_flash_command(HostKeyStore& keys, const OsRelease& release, const Args& a);

} // namespace qb::router
