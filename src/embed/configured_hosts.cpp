/*
 * Turns the QB_HOST_* compile definitions into the one `CspHosts` value that a page's library
 * uses, so changing a host means compiling again.
 */
#include "embed/csp.hpp"

// The build passes every host as a compile definition, one set for each embedded page's
// library (qb_embedded_page in src/embed/CMakeLists.txt).
#ifndef QB_HOST_WEB_FONT_STYLES
#error "configured_hosts.cpp is compiled with the QB_HOST_* definitions of src/embed/CMakeLists.txt"
#endif

namespace qb::embed {

const CspHosts& configured_hosts()
{
    // Built on the first call, which C++ makes thread-safe, and kept until the program ends, so
    // callers may hold the reference. The initialisers must stay in the order in which `CspHosts`
    // declares its members; a member left out here would still compile, as an empty host.
    static const CspHosts hosts{
        .web_font_styles = QB_HOST_WEB_FONT_STYLES,
        .web_font_files = QB_HOST_WEB_FONT_FILES,
        .vector_tiles = QB_HOST_VECTOR_TILES,
        .osm_tiles = QB_HOST_OSM_TILES,
        .seamark_tiles = QB_HOST_SEAMARK_TILES,
        .noaa_charts = QB_HOST_NOAA_CHARTS,
        .usgs_basemap = QB_HOST_USGS_BASEMAP,
        .inland_enc = QB_HOST_INLAND_ENC,
        .noaa_bathymetry = QB_HOST_NOAA_BATHYMETRY,
        .noaa_enc = QB_HOST_NOAA_ENC,
        .geocoder = QB_HOST_GEOCODER,
        .google_apis = QB_HOST_GOOGLE_APIS,
        .google = QB_HOST_GOOGLE,
        .identity_token = QB_HOST_IDENTITY_TOKEN,
        .realtime_db = QB_HOST_REALTIME_DB,
        .maker_auth = QB_HOST_MAKER_AUTH,
        .maker_api = QB_HOST_MAKER_API,
        .maker_download = QB_HOST_MAKER_DOWNLOAD,
        .identity_auth = QB_HOST_IDENTITY_AUTH,
        .google_accounts = QB_HOST_GOOGLE_ACCOUNTS,
    };
    return hosts;
}

} // namespace qb::embed
