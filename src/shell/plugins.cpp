/*
 * Registers the shell, http, os and process commands on the plug-in host. A link passes its URL
 * rules before the launcher sees it, and a fetch passes the scope check on the calling thread
 * before it goes to the pool. The fetch then answers from the pool, while the other commands
 * answer during the call, except for a restart that succeeds.
 */
#include "shell/plugins.hpp"

#include "shell/url_rules.hpp"

namespace qb::shell {

void register_shell_plugin(PluginHost& host, UrlLauncher launch)
{
    host.add_sync("shell", "open", {{"url", ArgType::Text}, {"with", ArgType::Text, Presence::Optional}},
                  [launch = std::move(launch)](const Args& a, const json&) -> Result<json> {
                      // The presence of `with` is enough for the refusal; its content is not
                      // looked at.
                      if (a.opt<std::string>("with"))
                          return fail("Quaybright opens links only with the desktop\u2019s default "
                                      "application, never with a named program.");
                      // The launcher receives the URL the check returned, not the raw argument.
                      auto url = QB_TRY(check_shell_open_url(a.text("url")));
                      if (auto r = launch(url); !r)
                          return fail(r.error());
                      return json(nullptr);
                  });
}

void register_http_plugin(PluginHost& host, BlockingPool& blocking, FetchTrust trust)
{
    // The pool is held by reference and must outlive the command; `trust` is copied, once here and
    // again into each job.
    host.add("http", "fetch",
             {{"url", ArgType::Text},
              {"method", ArgType::Text, Presence::Optional},
              {"headers", ArgType::Map, Presence::Optional},
              {"body", ArgType::Text, Presence::Optional},
              {"timeoutMs", ArgType::U64, Presence::Optional}},
             [&blocking, trust](const Args& a, const json&, Reply reply) {
                 FetchRequest req;
                 req.url = a.text("url");
                 // Refused at once, before a thread is taken, so the page learns it plainly.
                 if (auto scope = check_https_scope(req.url); !scope) {
                     reply(fail(scope.error()));
                     return;
                 }
                 req.method = a.opt<std::string>("method").value_or("GET");
                 req.headers = a.opt<std::map<std::string, std::string>>("headers").value_or(
                     std::map<std::string, std::string>{});
                 req.body = a.opt<std::string>("body");
                 // A missing or zero value keeps the request's default of 30000 ms, since curl
                 // reads a zero timeout as no limit. Larger values are cut to ten minutes, so
                 // 900000 becomes 600000. The cut is made while the number is still unsigned, so a
                 // huge one cannot turn negative in the signed milliseconds.
                 if (auto ms = a.opt<std::uint64_t>("timeoutMs"); ms && *ms > 0)
                     req.timeout = std::chrono::milliseconds(std::min<std::uint64_t>(*ms, 600'000));
                 blocking.spawn([req = std::move(req), trust, reply = std::move(reply)] {
                     auto r = http_fetch(req, trust);
                     reply(r ? Result<json>(to_json(std::move(*r))) : Result<json>(fail(r.error())));
                 });
             });
}

// Chosen when compiling, not by asking the machine: a 32-bit x86 build answers "x86" on a 64-bit
// processor too. A 32-bit RISC-V build falls through to "unknown".
std::string_view processor_arch()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

void register_os_plugin(PluginHost& host)
{
    host.add_sync("os", "arch", {},
                  [](const Args&, const json&) -> Result<json> { return json(std::string(processor_arch())); });
}

void register_process_plugin(PluginHost& host, ProcessControl control)
{
    host.add("process", "exit", {{"code", ArgType::U16, Presence::Optional}},
             [exit = control.exit](const Args& a, const json&, Reply reply) {
                 auto code = a.opt<std::uint16_t>("code").value_or(0);
                 // U16 decoding lets through values up to 65535, but a process's exit status on
                 // Linux keeps only eight bits: 256 would be seen as 0, which means success.
                 if (code > 255) {
                     reply(fail("An exit code lies from 0 to 255."));
                     return;
                 }
                 // The reply goes first, because exit ends the event loop.
                 reply(json(nullptr));
                 exit(code);
             });
    host.add_sync("process", "restart", {}, [restart = control.restart](const Args&, const json&) -> Result<json> {
        if (auto r = restart(); !r)
            return fail(r.error());
        return json(nullptr); // not reached: a successful restart replaces this process
    });
    host.add_sync("process", "last_page_end", {},
                  [last = control.last_page_end](const Args&, const json&) -> Result<json> {
                      // With no function handed in, the answer is null, the same as when no page
                      // end has happened.
                      return last ? last() : json(nullptr);
                  });
}

} // namespace qb::shell
