/*
 * Builds the text of the page's content security policy and the update feed's URL from a set of
 * hosts. `origin_of` turns each host into an origin, and `directive` appends one directive after
 * another to a single string, so the order of the calls is the order in the policy. No state is
 * kept between calls.
 */
#include "embed/csp.hpp"

#include <initializer_list>

namespace qb::embed {

std::string origin_of(std::string_view host, bool socket)
{
    const auto scheme_end = host.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(socket ? "wss://" : "https://") + std::string(host);
    if (!socket)
        return std::string(host);
    const auto scheme = host.substr(0, scheme_end);
    const auto rest = host.substr(scheme_end);
    if (scheme == "https")
        return "wss" + std::string(rest);
    if (scheme == "http")
        return "ws" + std::string(rest);
    // Another scheme, such as one that is already "wss", has no socket form to derive and stays as
    // it is.
    return std::string(host);
}

namespace {

void directive(std::string& out, std::string_view name, std::initializer_list<std::string_view> sources,
               std::span<const std::string_view> extra = {})
{
    // Only the first directive finds `out` empty, so the separator stands between directives and
    // never at either end.
    if (!out.empty())
        out += "; ";
    out += name;
    for (auto s : sources) {
        out += ' ';
        out += s;
    }
    for (auto s : extra) {
        out += ' ';
        out += s;
    }
}

} // namespace

std::string content_security_policy(const CspHosts& h, std::span<const std::string_view> script_hashes)
{
    const auto o = [](const std::string& host) { return origin_of(host); };
    const auto ws = [](const std::string& host) { return origin_of(host, true); };

    // Kept as named strings so the string_views below stay valid.
    const std::string fonts_css = o(h.web_font_styles), fonts = o(h.web_font_files);
    const std::string vector_tiles = o(h.vector_tiles), osm = o(h.osm_tiles), seamarks = o(h.seamark_tiles);
    const std::string charts = o(h.noaa_charts), usgs = o(h.usgs_basemap), ienc = o(h.inland_enc);
    const std::string bathy = o(h.noaa_bathymetry), enc = o(h.noaa_enc), geocoder = o(h.geocoder);
    const std::string google_apis = o(h.google_apis), google = o(h.google), token = o(h.identity_token);
    // The realtime database and, below, the maker's API are kept in both forms because the page
    // opens sockets to them; only connect-src uses the socket form.
    const std::string rtdb = o(h.realtime_db), rtdb_ws = ws(h.realtime_db);
    const std::string auth = o(h.maker_auth), api = o(h.maker_api), api_ws = ws(h.maker_api);
    const std::string download = o(h.maker_download);
    const std::string identity_auth = o(h.identity_auth), accounts = o(h.google_accounts);

    std::string out;
    directive(out, "default-src", {"'self'"});
    // "https:" admits images from any https host, so no tile host is named here.
    directive(out, "img-src", {"'self'", kAssetScheme, kAssetOrigin, "data:", "blob:", "https:"});
    directive(out, "style-src", {"'self'", "'unsafe-inline'", fonts_css});
    // An inline script runs only if its hash is in `script_hashes`; with none given, just the
    // page's own origin is left.
    directive(out, "script-src", {"'self'"}, script_hashes);
    directive(out, "font-src", {"'self'", "data:", fonts});
    directive(out, "connect-src",
              {"'self'", kIpcScheme, kIpcOrigin, vector_tiles, osm, seamarks, charts, usgs, ienc, bathy, enc,
               geocoder, google_apis, google, token, rtdb, rtdb_ws, auth, api, api_ws, download});
    directive(out, "frame-src", {"'self'", auth, identity_auth, accounts, google});
    directive(out, "worker-src", {"'self'", "blob:"});
    // Neither falls back to default-src: without them an injected <base> would move every
    // relative script and fetch elsewhere, and a form could post the page's fields away.
    directive(out, "base-uri", {"'none'"});
    directive(out, "form-action", {"'self'"});
    return out;
}

std::string update_feed_url(const CspHosts& hosts)
{
    return origin_of(hosts.maker_download) + "/stable/latest.json";
}

} // namespace qb::embed
