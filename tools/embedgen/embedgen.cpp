// embedgen: packs the built page into the executable.
//
//   embedgen <web-dist dir> <out blob> <out table.cpp>
//
// Every file under the directory is compressed with brotli and appended to one blob;
// the table source lists each file's URL path with its offset and length in the blob and
// pulls the blob in with an assembler .incbin (so the compiler never parses megabytes of
// byte literals). It also lists the content-security-policy source "'sha256-<base64>'" of
// every script (.js and .mjs), computed over the uncompressed bytes, because the shell
// admits a script only when its hash is listed.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Packed {
    std::string url_path;
    std::string compressed;
    std::size_t offset = 0;
    std::string script_hash; // empty for non-scripts
};

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, const std::string& data)
{
    // Write beside and rename, so an interrupted run never leaves a half table that a
    // later build would take as up to date.
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write " + tmp.string());
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, p);
}

std::string brotli(const std::string& raw)
{
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    std::size_t out_size = out.size();
    if (raw.empty()) {
        // MaxCompressedSize(0) answers 0 on some versions; an empty stream is one byte.
        out.assign(2, '\0');
        out_size = out.size();
    }
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const std::uint8_t*>(raw.data()), &out_size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(out_size);
    return out;
}

std::string csp_hash(const std::string& raw)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), digest);
    unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<const char*>(b64), static_cast<std::size_t>(n)) + "'";
}

bool is_script(const std::string& url_path)
{
    const auto ends = [&](std::string_view s) {
        return url_path.size() >= s.size() && url_path.compare(url_path.size() - s.size(), s.size(), s) == 0;
    };
    return ends(".js") || ends(".mjs");
}

// The scripts and styles an HTML text names as src="PATH" or href="PATH", each as "/PATH"
// with a leading "./" or "/" of PATH dropped: PATH ends in .js, .mjs or .css with something
// before the extension, and has no query or fragment. (A scan of our own: std::regex took
// longer to compile than the rest of this tool.)
std::set<std::string> named_code(std::string_view html)
{
    const auto is_code = [](std::string_view p) {
        return (p.ends_with(".js") && p.size() > 3) || (p.ends_with(".mjs") && p.size() > 4) ||
               (p.ends_with(".css") && p.size() > 4);
    };
    std::set<std::string> named;
    for (std::size_t at = 0; at < html.size(); ++at) {
        std::size_t start;
        if (html.substr(at).starts_with("src=\""))
            start = at + 5;
        else if (html.substr(at).starts_with("href=\""))
            start = at + 6;
        else
            continue;
        const std::size_t end = html.find_first_of("\"?#", start);
        if (end == std::string_view::npos || html[end] != '"')
            continue;
        const std::string_view path = html.substr(start, end - start);
        std::string_view bare = path;
        if (bare.starts_with("./"))
            bare.remove_prefix(2);
        else if (bare.starts_with("/"))
            bare.remove_prefix(1);
        if (is_code(bare))
            named.insert("/" + std::string(bare));
        else if (is_code(path))
            named.insert("/" + std::string(path));
        else
            continue;
        at = end;
    }
    return named;
}

std::string cpp_literal(std::string_view s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            // Octal escapes of three digits cannot run into a following digit; '?' is
            // escaped so no trigraph can form.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string asm_string(const std::string& s)
{
    std::string out = "\\\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += "\\\\\\";
        out += c;
    }
    return out + "\\\"";
}

std::string table_source(const std::vector<Packed>& files, const fs::path& blob_path, std::size_t blob_size)
{
    std::ostringstream o;
    o << "// Generated by tools/embedgen from the built page. Do not edit.\n"
         "#include \"embed/file_server.hpp\"\n\n"
         "// The blob is pulled in by the assembler; read-only data, 16-byte aligned.\n"
         "__asm__(\n"
         "    \".section .rodata.qb_web_blob,\\\"a\\\",@progbits\\n\"\n"
         "    \".balign 16\\n\"\n"
         "    \".globl qb_web_blob\\n\"\n"
         "    \".hidden qb_web_blob\\n\"\n"
         "    \".type qb_web_blob, @object\\n\"\n"
         "    \"qb_web_blob:\\n\"\n"
         "    \".incbin "
      << asm_string(blob_path.string())
      << "\\n\"\n"
         "    \".size qb_web_blob, .-qb_web_blob\\n\"\n"
         "    \".byte 0\\n\"\n" // keeps the symbol valid for an empty blob
         "    \".previous\\n\");\n\n"
         "extern \"C\" const std::uint8_t qb_web_blob[];\n\n"
         "namespace qb::embed {\n\n"
         "namespace {\n\n"
         "// "
      << files.size() << " files, " << blob_size << " compressed bytes.\n";

    if (!files.empty()) {
        o << "const EmbeddedFile k_files[] = {\n";
        for (const auto& f : files)
            o << "    {" << cpp_literal(f.url_path) << ", {qb_web_blob + " << f.offset << ", "
              << f.compressed.size() << "}},\n";
        o << "};\n\n";
    }
    const bool any_script = std::any_of(files.begin(), files.end(), [](auto& f) { return !f.script_hash.empty(); });
    if (any_script) {
        o << "const std::string_view k_script_hashes[] = {\n";
        for (const auto& f : files)
            if (!f.script_hash.empty())
                o << "    " << cpp_literal(f.script_hash) << ", // " << f.url_path << "\n";
        o << "};\n\n";
    }
    o << "} // namespace\n\n"
         "std::span<const EmbeddedFile> embedded_files()\n{\n    return "
      << (files.empty() ? "{}" : "k_files")
      << ";\n}\n\n"
         "std::span<const std::string_view> embedded_script_hashes()\n{\n    return "
      << (any_script ? "k_script_hashes" : "{}") << ";\n}\n\n} // namespace qb::embed\n";
    return o.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: embedgen <web-dist dir> <out blob> <out table.cpp>\n";
        return 2;
    }
    try {
        const fs::path root = fs::absolute(argv[1]);
        const fs::path blob_path = fs::absolute(argv[2]);
        const fs::path table_path = argv[3];
        if (!fs::is_directory(root))
            throw std::runtime_error(root.string() + " is not a directory");

        std::vector<fs::path> inputs;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                inputs.push_back(e.path());
        std::sort(inputs.begin(), inputs.end());

        // Quality 11 is slow on the large bundles; files are independent, so compress
        // them side by side.
        std::vector<std::future<Packed>> jobs;
        for (const auto& p : inputs)
            jobs.push_back(std::async(std::launch::async, [&root, p] {
                Packed f;
                f.url_path = "/" + fs::relative(p, root).generic_string();
                const std::string raw = read_file(p);
                f.compressed = brotli(raw);
                if (is_script(f.url_path))
                    f.script_hash = csp_hash(raw);
                return f;
            }));

        std::vector<Packed> files;
        std::string blob;
        for (auto& j : jobs) {
            Packed f = j.get();
            f.offset = blob.size();
            blob += f.compressed;
            files.push_back(std::move(f));
        }

        write_file(blob_path, blob);
        write_file(table_path, table_source(files, blob_path, blob.size()));

        // What the page costs to load, as it is stored: its scripts and styles with brotli.
        std::size_t code = 0;
        for (const auto& f : files)
            if (is_script(f.url_path) || f.url_path.ends_with(".css"))
                code += f.compressed.size();
        constexpr std::size_t kBudget = 600000;
        std::printf("Page budget: scripts and styles take %.1f kB with brotli, %.0f%% of the %zu kB budget%s\n",
                    code / 1000.0, 100.0 * static_cast<double>(code) / kBudget, kBudget / 1000,
                    code > kBudget ? " (over budget)" : "");
        // What the first paint loads: the scripts and styles index.html names (the entry and
        // the modules it imports statically, which the build lists as preloads). Screens
        // imported lazily are not among them.
        if (fs::is_regular_file(root / "index.html")) {
            const std::set<std::string> named = named_code(read_file(root / "index.html"));
            std::size_t first = 0;
            for (const auto& f : files)
                if (named.contains(f.url_path))
                    first += f.compressed.size();
            std::printf("Page budget: the first paint loads %.1f kB of them (%zu files named by index.html); "
                        "the rest loads when a screen opens\n",
                        first / 1000.0, named.size());
        }
    } catch (const std::exception& e) {
        std::cerr << "embedgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
