#pragma once
// A small file table built at run time: each file compressed with brotli here, so the
// tests do not depend on the page build.
#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "embed/file_server.hpp"

namespace qb::embed::fixture {

inline std::vector<std::uint8_t> compress(const std::string& raw)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data());
    out.resize(size);
    return out;
}

// Owns the paths and compressed bytes; `files` points into them.
using Entries = std::vector<std::pair<std::string, std::string>>;

class FixtureTable {
public:
    explicit FixtureTable(Entries entries)
    {
        for (auto& [path, raw] : entries) {
            m_paths.push_back(path);
            m_data.push_back(compress(raw));
        }
        for (std::size_t i = 0; i < m_paths.size(); ++i)
            m_files.push_back({m_paths[i], m_data[i]});
    }
    std::span<const EmbeddedFile> files() const { return m_files; }

private:
    std::vector<std::string> m_paths;
    std::vector<std::vector<std::uint8_t>> m_data;
    std::vector<EmbeddedFile> m_files;
};

// Hosts that are obviously not the build's, so a test that passes cannot be reading
// the configured ones.
inline CspHosts fixture_hosts()
{
    return CspHosts{
        .web_font_styles = "css.fonts.test",
        .web_font_files = "files.fonts.test",
        .vector_tiles = "vector.tiles.test",
        .osm_tiles = "osm.tiles.test",
        .seamark_tiles = "seamarks.tiles.test",
        .noaa_charts = "charts.noaa.test",
        .usgs_basemap = "basemap.usgs.test",
        .inland_enc = "ienc.test",
        .noaa_bathymetry = "bathy.noaa.test",
        .noaa_enc = "enc.noaa.test",
        .geocoder = "photon.test",
        .google_apis = "*.gapis.test",
        .google = "*.goo.test",
        .identity_token = "token.gapis.test",
        .realtime_db = "*.rtdb.test",
        .maker_auth = "auth.maker.test",
        .maker_api = "api.maker.test",
        .maker_download = "dl.maker.test",
        .identity_auth = "*.idauth.test",
        .google_accounts = "accounts.goo.test",
    };
}

} // namespace qb::embed::fixture
