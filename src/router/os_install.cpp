/*
 * Takes a router from a flash request to a started firmware installation, each stage deciding
 * whether the next may run. os_flash checks the request, fetches the image, dials and hands over
 * to flash_steps. The scripts sent to the router print QB_ words, and flash_steps reads those
 * words to tell how far a script got. Files under /tmp on the router carry the work from one step
 * to the next, so the order of the steps matters. Once staging begins, a failure goes through one
 * shared clean-up before its sentence is returned.
 */
#include "router/os_install.hpp"

#include <charconv>
#include <memory>

#include <openssl/evp.h>

#include "router/handoff_reader_text.hpp"
#include "router/target.hpp"
#include "text/trim.hpp"

namespace qb::router {

namespace {

bool is_lower_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool valid_board(std::string_view board)
{
    if (board.empty() || board.size() > 64)
        return false;
    for (char c : board)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '-' ||
              c == '.' || c == '_'))
            return false;
    return true;
}

// Upper-case digits are refused because the digest is later compared as text with what sha256_hex
// and the router's sha256sum print, both lower-case.
bool valid_sha256(std::string_view s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!is_lower_hex(c))
            return false;
    return true;
}

// An unsigned decimal integer, an optional "+" before it; nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view s)
{
    // from_chars takes no plus sign itself. "+12" gives 12, while "++12" fails at the digit check
    // below.
    if (s.starts_with('+'))
        s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9')
        return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value past 64 bits sets ec, and trailing text such as the "k" in "12k" leaves end short of
    // the last byte; both are refused.
    if (ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// The lines of the firmware test's output that say why, joined by spaces, at most 200
// characters (whole UTF-8 sequences).
std::string firmware_test_reason(std::string_view out)
{
    std::string joined;
    while (!out.empty()) {
        const auto nl = out.find('\n');
        const auto line = out.substr(0, nl);
        if (!text::trim(line).empty() && !line.starts_with("QB_TEST_EXIT=")) {
            if (!joined.empty())
                joined += ' ';
            joined += line;
        }
        if (nl == std::string_view::npos)
            break;
        out.remove_prefix(nl + 1);
    }
    // Each pass takes one lead byte and the continuation bytes (10xxxxxx) after it, so the limit
    // counts characters: 200 two-byte letters keep 400 bytes, and no letter is cut in half.
    std::size_t chars = 0, at = 0;
    while (at < joined.size() && chars < 200) {
        ++at;
        while (at < joined.size() && (static_cast<unsigned char>(joined[at]) & 0xC0) == 0x80)
            ++at;
        ++chars;
    }
    joined.resize(at);
    return joined;
}

// Trimming first keeps a final newline from yielding an empty line: "a\nb\n" gives "b". Blank text
// gives an empty string.
std::string last_line(std::string_view text)
{
    text = text::trim(text);
    const auto nl = text.find_last_of('\n');
    return std::string(text::trim(nl == std::string_view::npos ? text : text.substr(nl + 1)));
}

/** The reader's answer holds its last section: "tarball:" and the listing of the settings file. */
bool ends_with_listing(std::string_view answer)
{
    // The added newline lets the heading match on the very first line too.
    const std::string text = "\n" + std::string(answer);
    const auto at = text.rfind("\ntarball:\n");
    // The search starts at the heading, whose own closing newline can serve as the one before the
    // entry, so an entry directly below the heading is found.
    return at != std::string::npos && text.find("\netc/qb/site.json", at) != std::string::npos;
}

// The loop stops at the first Wi-Fi interface that is in sta mode and not disabled, or at the
// first index uci does not know. QB_PROBE_OK comes last, so output without it is incomplete.
constexpr const char* kProbe =
    "echo \"QB_BOARD=$(cat /tmp/sysinfo/board_name 2>/dev/null)\"; "
    "echo \"QB_GLVERSION=$(cat /etc/glversion 2>/dev/null)\"; "
    "echo \"QB_MEM=$(awk '/^MemAvailable:/{print $2 * 1024}' /proc/meminfo 2>/dev/null)\"; "
    "[ -f /etc/qb-release ] && echo QB_OS=1; "
    "i=0; up=; "
    "while uci -q get \"wireless.@wifi-iface[$i]\" >/dev/null 2>&1; do "
    "if [ \"$(uci -q get \"wireless.@wifi-iface[$i].disabled\")\" != 1 ] && "
    "[ \"$(uci -q get \"wireless.@wifi-iface[$i].mode\")\" = sta ]; then up=$i; break; fi; "
    "i=$((i+1)); done; "
    "if [ -n \"$up\" ]; then echo QB_UPLINK=wifi; "
    "echo \"QB_UPLINK_SSID=$(uci -q get \"wireless.@wifi-iface[$up].ssid\")\"; "
    "else echo QB_UPLINK=none; fi; "
    "echo QB_PROBE_OK";

// /proc/meminfo counts in kB; times 1024 makes QB_MEM bytes, the unit of the image size it is
// compared with.
constexpr const char* kPreflight =
    "echo \"QB_BOARD=$(cat /tmp/sysinfo/board_name 2>/dev/null)\"; "
    "echo \"QB_MEM=$(awk '/^MemAvailable:/{print $2 * 1024}' /proc/meminfo 2>/dev/null)\"";

// No saved copy means the router had no configuration before, so the staged one is deleted. The
// move uses the copy up: a second run would delete the file just restored, so each path through
// flash_steps may run this once.
constexpr const char* kRestore =
    "if [ -f /tmp/qb-prev-hub-lite.conf ]; then mv -f /tmp/qb-prev-hub-lite.conf "
    "/etc/mgtl-hub-lite.conf; else rm -f /etc/mgtl-hub-lite.conf; fi; echo QB_CONF_RESTORED";

// Two separate words let flash_steps tell a tarball without settings from one that merely lacks
// the hub-lite configuration, which a dry run accepts.
constexpr const char* kTarballCheck =
    "[ -s /tmp/qb-handoff.tgz ] && tar tzf /tmp/qb-handoff.tgz 2>/dev/null | grep -q "
    "'etc/qb/site.json' && echo QB_HANDOFF_OK; tar tzf /tmp/qb-handoff.tgz 2>/dev/null | "
    "grep -qx 'etc/mgtl-hub-lite.conf' && echo QB_HANDOFF_CONF";

constexpr const char* kUpload = "cat > /tmp/qb-os.bin";
constexpr const char* kUploadCheck = "sha256sum /tmp/qb-os.bin 2>/dev/null";
// The echo turns the exit status into text, so the verdict and the firmware's own messages arrive
// in one output.
constexpr const char* kFirmwareTest = "sysupgrade -T /tmp/qb-os.bin 2>&1; echo \"QB_TEST_EXIT=$?\"";

// The 2 s pause lets this command return before the router starts rewriting itself.
constexpr const char* kStartInstall =
    "if command -v setsid >/dev/null 2>&1; then setsid sh -c 'sleep 2; sysupgrade -f "
    "/tmp/qb-handoff.tgz /tmp/qb-os.bin' </dev/null >/dev/null 2>&1 & else (sleep 2; "
    "sysupgrade -f /tmp/qb-handoff.tgz /tmp/qb-os.bin) </dev/null >/dev/null 2>&1 & fi; "
    "echo QB_FLASH_STARTED";

constexpr const char* kCleanUp = "rm -f /tmp/qb-os.bin /tmp/qb-handoff.tgz";

// Frees the digest context on each way out of sha256_hex, the early return included.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

std::string_view handoff_reader()
{
    return generated::kHandoffReader;
}

std::string_view pinned_reader_sha256()
{
    return generated::kHandoffReaderSha256;
}

std::string sha256_hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
        return {}; // never equal to a digest: every comparison with it fails
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    // High half first: the byte 0xA7 becomes "a7".
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

// The role becomes part of a shell command line, so it is matched against two fixed words and
// never passed on as free text.
Result<std::string> reader_command(std::string_view uplink_role)
{
    if (uplink_role.empty())
        return std::string("sh -s");
    if (uplink_role == "lan" || uplink_role == "wan")
        return "UPLINK_ROLE=" + std::string(uplink_role) + " sh -s";
    return fail("The uplink role must be lan or wan.");
}

std::string stage_config_script(std::string_view config)
{
    std::string s;
    // A copy left by an earlier run would otherwise be restored on a router that has no
    // configuration now.
    s += "rm -f " + std::string(kPrevHubLiteConf) + "\n";
    // Copied rather than moved, because config_write_script still takes lines from the old file.
    // When there is no old file no copy is made, and kRestore acts on that.
    s += "[ -f " + std::string(kHubLiteConf) + " ] && cp -p " + std::string(kHubLiteConf) + " " +
         std::string(kPrevHubLiteConf) + "\n";
    s += config_write_script(config);
    s += "echo QB_CONF_STAGED\n";
    return s;
}

std::string_view os_probe_script()
{
    return kProbe;
}

Result<std::string> check_flash_request(const OsFlashRequest& req, const OsRelease& release)
{
    const auto pinned = pinned_reader_sha256();
    // The carried reader must still hash to the pin, and the request must name that same pin, so
    // page and program agree on the script that will run.
    if (sha256_hex(handoff_reader()) != pinned || req.reader_sha256 != pinned)
        return fail("This app's copy of the Quaybright OS handoff reader does not match its "
                    "pinned checksum \u2014 refusing to run it.");
    auto command = QB_TRY(reader_command(req.uplink_role));
    if (!valid_board(req.board))
        return fail("That board name is not valid.");
    if (!valid_sha256(req.sha256))
        return fail("The manifest's checksum is not a sha256.");
    // The upper bound also keeps the tripled size in flash_steps far from overflow: 3 * 67108864
    // is 201326592.
    if (req.size < 1 || req.size > kMaxOsImageBytes)
        return fail("The manifest's image size is not plausible.");
    // No release location admits nothing (an empty prefix would admit every address).
    if (!image_under_release(req.image_url, release.base))
        return fail("The manifest names an image outside Quaybright OS's releases.");
    // A dry run stages no configuration, so its text is not looked at.
    if (!req.dry_run)
        if (auto problem = config_problem(req.hub_lite_config))
            return fail(*problem);
    return command;
}

Result<std::string> flash_steps(RouterConnection& conn, const OsFlashRequest& req,
                                std::string_view image, std::string_view reader_cmd,
                                const Reconnect& reconnect)
{
    // Untouched: the router must be the board the manifest is for, with room for the image.
    const auto preflight = QB_TRY(run_remote(conn, kPreflight));
    const auto reported = marker(preflight, "QB_BOARD=").value_or("unknown");
    if (reported != req.board)
        return fail("This router reports board '" + reported + "', not '" + req.board +
                    "' \u2014 nothing was changed on it.");
    const auto mem = parse_unsigned(marker(preflight, "QB_MEM=").value_or(""));
    // Strictly more than three times the image: for 20971520 bytes, 62914560 free is refused and
    // one byte more passes. A missing or unreadable figure is refused as well.
    if (!mem || *mem <= 3 * req.size)
        return fail("The router does not have enough free memory to hold the image \u2014 "
                    "reboot it and try again. Nothing was changed on it.");

    // From here on every way out removes what the steps wrote to the router's RAM disk
    // (the restore and the clean-up report nothing).
    // The tidying steps (the restore, the clean-up) go over a fresh connection once this one
    // has ended: a stop for silence must not leave the router with the staged configuration.
    std::optional<RouterConnection> fresh;
    // The fresh connection is kept, so a later tidying step reuses it. If reconnecting fails, the
    // script is still tried on the old connection, and the next tidying step dials again.
    auto tidy = [&](std::string_view script) {
        RouterConnection* on = fresh ? &*fresh : &conn;
        if (on->over() && !fresh && reconnect) {
            if (auto c = reconnect()) {
                fresh.emplace(std::move(*c));
                on = &*fresh;
            }
        }
        (void)run_remote(*on, script);
    };
    auto clean_up = [&] { tidy(kCleanUp); };
    auto failed = [&](std::string sentence) -> Result<std::string> {
        clean_up();
        return fail(std::move(sentence));
    };

    const bool staged = !req.dry_run;
    if (staged) {
        const auto out = run_remote(conn, "sh -s", stage_config_script(req.hub_lite_config));
        if (!out || !has_word(*out, "QB_CONF_STAGED")) {
            // failed() removes just the image and the tarball, so the old configuration has to be
            // put back here first.
            tidy(kRestore);
            return failed("The router's cloud key could not be written for the handoff \u2014 "
                          "nothing was flashed.");
        }
    }
    const auto reader = run_remote(conn, reader_cmd, handoff_reader());
    // The staged configuration now lives only inside the tarball; the running stock router
    // keeps its previous one.
    const bool reader_stopped = conn.over();
    // Comes before the reader's result is looked at, so the failure returns below need no restore
    // of their own. reader_stopped is read earlier because this step uses the connection too.
    if (staged)
        tidy(kRestore);
    if (!reader)
        return failed(reader.error());
    // The steps below go on using conn, not the fresh connection, so they cannot follow once it
    // has ended.
    if (reader_stopped)
        return failed("The router stopped answering while its settings were gathered for the "
                      "handoff \u2014 nothing was flashed.");

    const auto tarball = run_remote(conn, kTarballCheck);
    if (!tarball)
        return failed(tarball.error());
    // Tested before the general case to give the more exact sentence: the settings were gathered,
    // but the configuration staged for them is absent.
    if (staged && has_word(*tarball, "QB_HANDOFF_OK") && !has_word(*tarball, "QB_HANDOFF_CONF"))
        return failed("The router's cloud key did not make it into the handoff \u2014 nothing "
                      "was flashed.");
    if (!has_word(*tarball, "QB_HANDOFF_OK")) {
        const auto why = last_line(*reader);
        return failed("The router's settings could not be gathered for the handoff" +
                      (why.empty() ? std::string() : " (" + why + ")") +
                      " \u2014 nothing was flashed.");
    }
    // The reader's answer ends with the tarball's listing. One without it was cut short (the
    // session ended before the router finished answering): what the user would be shown as
    // carried across is not known, whatever the tarball holds.
    if (!ends_with_listing(*reader))
        return failed("The router's settings could not be gathered for the handoff \u2014 nothing was "
                      "flashed.");

    if (auto up = run_remote(conn, kUpload, image); !up)
        return failed(up.error());
    const auto sum = run_remote(conn, kUploadCheck);
    if (!sum)
        return failed(sum.error());
    // sha256sum prints the digest, blanks and the path; the part before the first blank is the
    // digest. A missing file prints nothing, which the empty test catches.
    const auto first = text::trim(*sum).substr(0, text::trim(*sum).find_first_of(text::kAsciiSpace));
    if (first.empty() || first != req.sha256)
        return failed("The image did not arrive on the router intact \u2014 nothing was flashed.");

    const auto test = run_remote(conn, kFirmwareTest);
    if (!test)
        return failed(test.error());
    // A missing marker differs from "0" too, so a test that was cut short counts as a rejection.
    if (marker(*test, "QB_TEST_EXIT=") != "0") {
        const auto why = firmware_test_reason(*test);
        return failed("The router's firmware rejected the image for this hardware" +
                      (why.empty() ? std::string() : ": " + why) + " \u2014 nothing was flashed.");
    }

    const std::string summary(text::trim(*reader));
    if (req.dry_run) {
        clean_up();
        return "QB_DRY_RUN_OK\n" + summary;
    }
    const auto started = run_remote(conn, kStartInstall);
    if (!started)
        return failed(started.error());
    if (!has_word(*started, "QB_FLASH_STARTED"))
        return failed("The router did not confirm the flash started \u2014 it should still be on "
                      "its current firmware.");
    // No clean-up on this way out: the detached sysupgrade still has to read the image and the
    // tarball from /tmp.
    return "QB_FLASH_STARTED\n" + summary;
}

Result<std::string> os_probe(HostKeyStore& keys, const RouterTarget& t)
{
    auto conn = QB_TRY(connect_router(keys, t.host, t.password, t.port));
    return run_remote(conn, kProbe);
}

// The download comes before dialling, so the SSH connection does not sit idle meanwhile.
// flash_steps gets a view of image and a callback that refers to keys and req, all of which
// outlive the call.
Result<std::string> os_flash(HostKeyStore& keys, const OsRelease& release, const OsFlashRequest& req)
{
    const auto reader_cmd = QB_TRY(check_flash_request(req, release));
    const auto image = QB_TRY(download_os_image(release, req.image_url, req.size, req.sha256));
    auto conn = QB_TRY(connect_router(keys, req.target.host, req.target.password, req.target.port));
    return flash_steps(conn, req, image, reader_cmd, [&] {
        return connect_router(keys, req.target.host, req.target.password, req.target.port);
    });
}

} // namespace qb::router
