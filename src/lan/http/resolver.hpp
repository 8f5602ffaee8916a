#pragma once
// Name lookup for the LAN bridge, behind an interface so tests can answer with any
// addresses (public ones included) without touching the system resolver.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::lan {

struct ResolvedAddress {
    bool is_ipv4 = false;
    std::uint32_t ipv4 = 0; // host byte order, when is_ipv4
    std::string text;       // the address as written by the resolver ("::1", "10.0.0.5")
};

ResolvedAddress ipv4_address(std::uint32_t addr);
ResolvedAddress ipv6_address(std::string text);

class Resolver {
public:
    virtual ~Resolver() = default;
    // Every address the name resolves to for this port, in the resolver's order; the
    // error is the resolver's own description ("Name or service not known").
    virtual Result<std::vector<ResolvedAddress>> resolve(const std::string& host, std::uint16_t port) = 0;
};

// getaddrinfo(3), both families, stream sockets: one answer per address.
class SystemResolver final : public Resolver {
public:
    Result<std::vector<ResolvedAddress>> resolve(const std::string& host, std::uint16_t port) override;
};

} // namespace qb::lan
