/*
 * Turns the kernel's text routing table into a list of default gateways ordered by interface.
 * `list_default_gateways` gathers the two inputs, the table text and the system's interface names,
 * and hands them to `default_gateways_from_route_table`, which works on text alone: it filters the
 * lines first and orders the survivors afterwards.
 */
#include "platform/net_gateways.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>
#include <net/if.h>
#include <sstream>

#include "platform/linux/route_table.hpp"

namespace qb::platform {

namespace {

std::vector<std::string_view> columns(std::string_view line)
{
    // Runs of blanks count as one separator, so padding never yields an empty column. The views
    // point into `line` and last only as long as its text.
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

bool hex32(std::string_view text, std::uint32_t& out)
{
    // Requires exactly eight digits, all consumed. This also drops the table's heading line, since
    // "Destination" is not eight characters long.
    if (text.size() != 8)
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::vector<InterfaceGateway> default_gateways_from_route_table(
    std::string_view table, const std::vector<std::string>& interface_order)
{
    // Columns: Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT.
    std::vector<InterfaceGateway> routes;
    while (!table.empty()) {
        auto nl = table.find('\n');
        auto line = table.substr(0, nl);
        // A last line without a newline empties the table, which ends the loop.
        table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
        auto cols = columns(line);
        std::uint32_t dest = 0, gateway = 0, mask = 0;
        // Mask is column 7, so at least eight columns must exist before it is read.
        if (cols.size() < 8 || !hex32(cols[1], dest) || !hex32(cols[2], gateway) ||
            !hex32(cols[7], mask))
            continue;
        if (dest != 0 || mask != 0 || gateway == 0)
            continue;
        routes.push_back({std::string(cols[0]), ntohl(gateway)});
    }
    std::vector<InterfaceGateway> out;
    out.reserve(routes.size());
    std::vector<bool> taken(routes.size(), false);
    // Moves matching routes over in table order and marks them, so none is added twice. Rows
    // wlan0, eth0, wlan0 with the order eth0, wlan0 come out as eth0, wlan0, wlan0.
    auto take = [&](auto&& wanted) {
        for (std::size_t i = 0; i < routes.size(); ++i)
            if (!taken[i] && wanted(routes[i])) {
                taken[i] = true;
                out.push_back(routes[i]);
            }
    };
    for (const auto& name : interface_order)
        take([&](const InterfaceGateway& r) { return r.interface == name; });
    take([](const InterfaceGateway&) { return true; });
    return out;
}

Result<std::vector<InterfaceGateway>> list_default_gateways()
{
    std::ifstream file("/proc/net/route");
    if (!file)
        return fail("cannot read /proc/net/route: " + std::string(std::strerror(errno)));
    std::ostringstream text;
    text << file.rdbuf();

    std::vector<std::string> order;
    // If the names cannot be had, `order` stays empty and the routes keep the table's order.
    if (struct if_nameindex* names = ::if_nameindex()) {
        std::unique_ptr<struct if_nameindex, decltype(&::if_freenameindex)> hold(
            names, &::if_freenameindex);
        // The array ends with an entry whose index is 0 and whose name is null.
        for (auto* n = names; n->if_index != 0 && n->if_name; ++n)
            order.emplace_back(n->if_name);
    }
    return default_gateways_from_route_table(text.str(), order);
}

} // namespace qb::platform
