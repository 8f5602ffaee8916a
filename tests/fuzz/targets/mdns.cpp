// Multicast DNS answers as Avahi hands them over: names, hosts and addresses of resolved
// services, sorted into LinkTap candidates and Shelly devices. The file's inner helpers
// are reached by compiling the file here.
#include "lan/discovery/mdns.cpp"

#include "../targets.hpp"
#include "text/json_text.hpp"

namespace qb::fuzz {

// The input is lines of sightings: name, host and addresses separated by tabs; a line that
// starts with "@" is raw address bytes (4 or 16 of them).
int mdns_answers(const std::uint8_t* data, std::size_t size)
{
    auto in = text_of(data, size);
    lan::LinktapCandidates linktap;
    lan::ShellyServices shelly;
    while (!in.empty()) {
        auto nl = in.find('\n');
        std::string_view line = in.substr(0, nl);
        in = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
        if (line.starts_with('@')) {
            line.remove_prefix(1);
            if (line.size() >= 16)
                (void)lan::address_text(AF_INET6, line.data());
            if (line.size() >= 4)
                (void)lan::address_text(AF_INET, line.data());
            continue;
        }
        lan::ServiceSighting s;
        std::size_t field = 0;
        while (true) {
            auto tab = line.find('\t');
            std::string_view part = line.substr(0, tab);
            if (field == 0)
                s.name = lan::trim_trailing_dots(std::string(part));
            else if (field == 1)
                s.host = lan::trim_trailing_dots(std::string(part));
            else
                s.addresses.emplace_back(part);
            ++field;
            if (tab == std::string_view::npos)
                break;
            line.remove_prefix(tab + 1);
        }
        (void)lan::is_linktap_service_name(s.name);
        linktap.add(s);
        shelly.add(s);
    }
    expect(linktap.list().size() <= lan::kMaxLinktapCandidates, "no more candidates than a /24 has hosts");
    // As the answer goes to the page: written with invalid UTF-8 replaced.
    (void)text::write_json(shelly.to_json());
    return 0;
}

} // namespace qb::fuzz
