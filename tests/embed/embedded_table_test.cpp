// The table the build produced from the real page.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "embed/file_server.hpp"

using namespace qb::embed;

namespace {

// Finds one file by its exact path and unpacks it. A missing path or broken data records a test
// failure and gives an empty string, so the caller runs on and may report follow-up failures.
std::string decompressed(std::string_view path)
{
    for (const auto& f : embedded_files())
        if (f.path == path) {
            auto bytes = brotli_decompress(f.brotli);
            EXPECT_TRUE(bytes.has_value()) << path;
            return bytes ? *bytes : std::string();
        }
    ADD_FAILURE() << path << " is not in the table";
    return {};
}

// Builds a hash source as script-src expects it: the base64 of the raw digest, in single quotes.
// The 32 digest bytes become 44 characters plus a closing zero, which fits the 64-byte buffer; the
// returned length leaves that zero out.
std::string sha256_source(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

bool is_script(std::string_view p)
{
    return p.ends_with(".js") || p.ends_with(".mjs");
}

} // namespace

TEST(EmbeddedTable, PathsAreRootedAndUnique)
{
    std::set<std::string_view> seen;
    ASSERT_FALSE(embedded_files().empty());
    for (const auto& f : embedded_files()) {
        EXPECT_TRUE(f.path.starts_with("/")) << f.path;
        // insert reports false in its second field when the path was already there, which is how a
        // duplicate shows up.
        EXPECT_TRUE(seen.insert(f.path).second) << f.path << " twice";
    }
    for (auto p : {"/index.html", "/manifest.webmanifest", "/sw.js", "/app_icon.jpg", "/app_icon_192.png",
                   "/app_icon_512.png", "/favicon.svg"})
        EXPECT_TRUE(seen.contains(p)) << p << " missing";
}

TEST(EmbeddedTable, EveryScriptHashIsTheDigestOfItsFile)
{
    // A multiset keeps repeats: two scripts with the same content give the same hash twice, and
    // the listed hashes must then hold it twice as well. Order does not matter.
    std::multiset<std::string> computed;
    for (const auto& f : embedded_files())
        if (is_script(f.path)) {
            auto bytes = brotli_decompress(f.brotli);
            ASSERT_TRUE(bytes.has_value()) << f.path;
            computed.insert(sha256_source(*bytes));
        }
    std::multiset<std::string> listed(embedded_script_hashes().begin(), embedded_script_hashes().end());
    EXPECT_EQ(listed, computed);
    // Looks for the service worker by name, since the comparison above would also hold if its path
    // were not taken for a script.
    EXPECT_TRUE(listed.contains(sha256_source(decompressed("/sw.js"))));
}

TEST(EmbeddedTable, DocumentHasItsPlainInlineStyleAndLoadsOnlyTableScripts)
{
    const std::string doc = decompressed("/index.html");
    EXPECT_NE(doc.find("<style>body"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("nonce"), std::string::npos) << doc;

    // The group captures the path without a leading dot, so src="./a.js" gives "/a.js", the rooted
    // form the table uses. The space demanded before src keeps attributes such as data-src from
    // matching.
    const std::regex script_src("<script[^>]*\\ssrc=\"\\.?(/[^\"]+)\"");
    std::vector<std::string> scripts;
    for (std::sregex_iterator it(doc.begin(), doc.end(), script_src), end; it != end; ++it)
        scripts.push_back((*it)[1]);
    ASSERT_FALSE(scripts.empty()) << doc;
    const auto& hashes = embedded_script_hashes();
    for (const auto& s : scripts) {
        // Hashing the unpacked file ties the document to the table: a script that is absent fails
        // in decompressed, and one whose hash is not listed fails here.
        const auto h = sha256_source(decompressed(s));
        EXPECT_NE(std::find(hashes.begin(), hashes.end(), h), hashes.end()) << s;
    }
    EXPECT_EQ(doc.find("<script>"), std::string::npos) << "the document must hold no inline script";
}

TEST(EmbeddedTable, ServedDocumentListsEveryScriptHash)
{
    const FileServer server(embedded_files(), embedded_script_hashes());
    const auto r = server.serve("/");
    ASSERT_EQ(r.status, 200);
    const auto& csp = r.headers.at("Content-Security-Policy");
    // The policy is cut from script-src to the next semicolon, so a hash that stood only in
    // another directive would not count.
    const auto script_src = csp.substr(csp.find("script-src"));
    for (auto h : embedded_script_hashes())
        EXPECT_NE(script_src.substr(0, script_src.find(';')).find(h), std::string::npos) << h;
}
