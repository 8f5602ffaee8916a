#pragma once
// The content security policy sent with the embedded page, and the build settings behind
// its outside origins.
#include <span>
#include <string>
#include <string_view>

namespace qb::embed {

// Hosts behind the policy's outside origins, one per kind of service. Each value is a
// host name ("tile.openstreetmap.org", "*.googleapis.com"); the policy writes it as an
// https origin (and, where the page opens a socket to it, as a wss origin too). A value
// that already carries a scheme ("http://127.0.0.1:8787") is written as given, with the
// socket form taken from it (http -> ws, https -> wss); a test build that points the
// page at a local stand-in uses that.
struct CspHosts {
    std::string web_font_styles;   // the web-font stylesheet service
    std::string web_font_files;    // the web-font file service
    std::string vector_tiles;      // a vector map tile service (the street styles)
    std::string osm_tiles;         // the OpenStreetMap standard tile server
    std::string seamark_tiles;     // the OpenSeaMap seamark tile server
    std::string noaa_charts;       // NOAA's nautical chart display service
    std::string usgs_basemap;      // the USGS national base map
    std::string inland_enc;        // an inland electronic navigational chart service
    std::string noaa_bathymetry;   // NOAA's bathymetry service
    std::string noaa_enc;          // NOAA's ENC service
    std::string geocoder;          // the Photon geocoder
    std::string google_apis;       // every Google API host (wildcard)
    std::string google;            // every Google host (wildcard)
    std::string identity_token;    // the identity token service
    std::string realtime_db;       // the cloud realtime database hosts (wildcard)
    std::string maker_auth;        // the maker's authentication host
    std::string maker_api;         // the maker's API host
    std::string maker_download;    // the maker's download host (update feed)
    std::string identity_auth;     // the identity service's authentication domain (wildcard)
    std::string google_accounts;   // Google's account pages
};

// The hosts this build was configured with (CMake cache variables QB_HOST_*).
const CspHosts& configured_hosts();

// The shell's own local-host origins. The page is served from the shell's asset
// protocol and talks to native code over its IPC protocol; each is allowed both as a
// bare scheme and as its local-host origin.
inline constexpr std::string_view kAssetScheme = "asset:";
inline constexpr std::string_view kAssetOrigin = "http://asset.localhost";
inline constexpr std::string_view kIpcScheme = "ipc:";
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";

// The policy text: the directives in their fixed order, `script_hashes` ("'sha256-…'")
// appended to script-src. Scripts are limited to the embedded files; style-src carries no
// nonce or hash, because either makes the web view ignore its 'unsafe-inline' and drop
// every style element and style attribute a library adds while the page runs.
std::string content_security_policy(const CspHosts& hosts,
                                    std::span<const std::string_view> script_hashes);

// The self-updater's one endpoint: the download host followed by "/stable/latest.json".
std::string update_feed_url(const CspHosts& hosts);

// "https://host" for a bare host; a value with a scheme is kept. `socket` gives the
// wss (or ws) form instead.
std::string origin_of(std::string_view host, bool socket = false);

} // namespace qb::embed
