/*
 * Exercises the embedded file server end to end: how a request maps to a table entry, which
 * content type and body come back, which headers go with it, and which status reports a failure.
 * Tests that need a table build one of brotli-compressed entries, hand its span to a FileServer
 * and call resolve() for the lookup alone or serve() for the full answer. Expected bodies are the
 * raw texts, so a match also proves the decompression. The table has to stay alive as long as the
 * server and the results taken from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "embed/file_server.hpp"
#include "fixture.hpp"

using namespace qb::embed;
using qb::embed::fixture::FixtureTable;

namespace {

const std::string kDocument =
    "<!doctype html><html><head><style>body{margin:0}</style>"
    "</head><body><div id=\"root\"></div></body></html>";

// Each body names its own path, so a test sees which entry answered.
FixtureTable make_site()
{
    // Some entries compete on purpose: "/data" with "/data.html", and "/docs/index" with
    // "/docs/index.html". Dropping either one of a pair would leave the precedence of exact
    // matches untested.
    return FixtureTable({
        {"/index.html", kDocument},
        {"/about.html", "about"},
        {"/docs/index.html", "docs index"},
        {"/docs/index", "docs index without extension"},
        {"/data", "data exact"},
        {"/data.html", "data html"},
        {"/assets/app-1a2b3c4d.js", "console.log('__QB_STYLE_NONCE__');"},
        {"/assets/worker.mjs", "self.onmessage = () => {};"},
        {"/assets/index.css", ":root{}"},
        {"/manifest.webmanifest", "{}"},
        {"/app_icon.jpg", "jpeg"},
        {"/favicon.svg", "<svg/>"},
    });
}

} // namespace

TEST(FileServer, LookupRules)
{
    // files() returns a span over the table's own vector, so the table is a named local declared
    // before the server and destroyed after it.
    const auto site = make_site();
    const FileServer server(site.files(), {});
    struct Case {
        std::string_view request;
        std::string_view want;
    };
    // Order matters in the lookup. "/docs/" loses its slash, finds neither "/docs" nor
    // "/docs.html", and ends at "/docs/index.html". "/assets//" keeps one slash after the trim,
    // matches nothing, and so falls back to the root document.
    const Case cases[] = {
        {"/index.html", "/index.html"},                 // exact
        {"/index.html/", "/index.html"},                // one trailing slash removed
        {"/", "/index.html"},                           // root: "" + "/index.html"
        {"", "/index.html"},
        {"/about", "/about.html"},                      // + ".html"
        {"/about/", "/about.html"},
        {"/docs", "/docs/index.html"},                  // + "/index.html"
        {"/docs/", "/docs/index.html"},
        {"/docs/index", "/docs/index"},                 // exact beats + ".html"
        {"/data", "/data"},
        {"/assets/app-1a2b3c4d.js", "/assets/app-1a2b3c4d.js"},
        {"/assets/app-1a2b3c4d.js?v=2", "/assets/app-1a2b3c4d.js"}, // a query names no file
        {"/vessel/abc/settings", "/index.html"},        // deep link
        {"/assets//", "/index.html"},                   // only one slash is removed
        {"/assets/missing-00000000.js", "/index.html"},
        {"index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const auto* f = server.resolve(c.request);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer; a null ends
        // the test here.
        ASSERT_NE(f, nullptr) << c.request;
        EXPECT_EQ(f->path, c.want) << "request " << c.request;
    }
}

TEST(FileServer, ServesDecompressedBytesWithTheirType)
{
    const auto site = make_site();
    const FileServer server(site.files(), {});
    struct Case {
        std::string_view request;
        std::string_view type;
        std::string_view body;
    };
    // The type follows the entry that answered, not the request: "/about" has no extension but is
    // text/html through "/about.html", while "/data" hits the extensionless entry. The script's
    // placeholder text has to come back unchanged.
    const Case cases[] = {
        {"/about", "text/html", "about"},
        {"/assets/app-1a2b3c4d.js", "text/javascript", "console.log('__QB_STYLE_NONCE__');"},
        {"/assets/worker.mjs", "text/javascript", "self.onmessage = () => {};"},
        {"/assets/index.css", "text/css", ":root{}"},
        {"/manifest.webmanifest", "application/manifest+json", "{}"},
        {"/app_icon.jpg", "image/jpeg", "jpeg"},
        {"/favicon.svg", "image/svg+xml", "<svg/>"},
        {"/data", "application/octet-stream", "data exact"},
    };
    for (const auto& c : cases) {
        const auto r = server.serve(c.request);
        EXPECT_EQ(r.status, 200) << c.request;
        EXPECT_EQ(r.content_type, c.type) << c.request;
        EXPECT_EQ(r.body, c.body) << c.request;
        if (r.content_type != "text/html") {
            EXPECT_TRUE(r.headers.empty()) << c.request << " must carry no policy of its own";
        }
    }
}

TEST(FileServer, ContentTypesByExtension)
{
    struct Case {
        std::string_view path;
        std::string_view type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-abc.js", "text/javascript"},
        {"/assets/maplibre-gl-worker.mjs", "text/javascript"},
        {"/assets/index.css", "text/css"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/favicon.svg", "image/svg+xml"},
        {"/app_icon_192.png", "image/png"},
        {"/app_icon.jpg", "image/jpeg"},
        {"/PHOTO.JPG", "image/jpeg"},
        {"/assets/font.woff2", "font/woff2"},
        {"/assets/data.json", "application/json"},
        {"/assets/x.wasm", "application/wasm"},
        {"/assets.js/readme", "application/octet-stream"}, // the folder's dot is not an extension
        {"/LICENSE", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(FileServer, DocumentCarriesThePolicyWithTheScriptHashes)
{
    const auto site = make_site();
    // The single quotes belong to the value, since a policy writes a hash source quoted.
    const std::string_view hashes[] = {"'sha256-AAA='"};
    const FileServer server(site.files(), hashes, fixture::fixture_hosts());
    const auto r = server.serve("/index.html");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kDocument);
    // Checked with ASSERT because at() on the next line throws when the key is missing.
    ASSERT_TRUE(r.headers.contains("Content-Security-Policy"));
    const auto& csp = r.headers.at("Content-Security-Policy");
    EXPECT_EQ(csp, content_security_policy(fixture::fixture_hosts(), hashes));
    // The comparison above uses the same builder on both sides, so it would miss an error in the
    // builder itself; these literal fragments pin the text. The semicolon in the style fragment
    // shows that no further source follows the font host.
    EXPECT_NE(csp.find("script-src 'self' 'sha256-AAA='"), std::string::npos) << csp;
    EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline' https://css.fonts.test;"), std::string::npos) << csp;
    // Browsers ignore 'unsafe-inline' in a directive that also holds a nonce, so a nonce in
    // style-src would block the document's inline style.
    EXPECT_EQ(csp.find("nonce"), std::string::npos) << csp;
}

TEST(FileServer, DeepLinkAnswersTheDocumentWithItsPolicy)
{
    const auto site = make_site();
    const FileServer server(site.files(), {}, fixture::fixture_hosts());
    const auto r = server.serve("/vessel/abc");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/html");
    EXPECT_EQ(r.body, kDocument);
    EXPECT_EQ(r.headers.at("Content-Security-Policy"), content_security_policy(fixture::fixture_hosts(), {}));
}

TEST(FileServer, MissingDocumentIs404)
{
    // Without "/index.html" the fallback has nothing to return, so an unknown path gets 404 while
    // an existing entry still answers 200.
    const FixtureTable site(fixture::Entries{{"/assets/a.js", "a"}});
    const FileServer server(site.files(), {});
    EXPECT_EQ(server.serve("/assets/a.js").status, 200);
    EXPECT_EQ(server.serve("/elsewhere").status, 404);
}

TEST(FileServer, DamagedEntryIs500)
{
    static const std::uint8_t junk[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x12};
    auto truncated = fixture::compress(std::string(10000, 'x') + "tail");
    // Cutting the stream in half leaves a valid start with no end, so decoding runs out of input
    // instead of meeting bad bytes at once. The cut comes before the table below is built, because
    // an entry refers to the bytes as they are then.
    truncated.resize(truncated.size() / 2);
    // Built by hand because FixtureTable compresses whatever it is given and could not hold a
    // broken stream.
    const EmbeddedFile files[] = {{"/junk.js", junk}, {"/cut.js", truncated}};
    const FileServer server(files, {});
    EXPECT_EQ(server.serve("/junk.js").status, 500);
    EXPECT_EQ(server.serve("/cut.js").status, 500);
}

TEST(FileServer, LargeFileRoundTrips)
{
    // Larger than the decoder's output chunk, and not trivially compressible.
    std::string big;
    // The unsigned product wraps modulo 2^32, giving scattered but repeatable digits: i = 1
    // appends "2654435761,", and i = 2 appends "1013904226,". The loop stops at the first size of
    // at least 716800 bytes.
    for (unsigned i = 0; big.size() < 700 * 1024; ++i)
        big += std::to_string(i * 2654435761u) + (i % 7 ? "," : "\n");
    const FixtureTable site(fixture::Entries{{"/assets/big.js", big}});
    const FileServer server(site.files(), {});
    const auto r = server.serve("/assets/big.js");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, big);
}
