/*
 * Gathers the compiled-in version, update feed, capability list and page files into one
 * AppContext, stopping at the first part that is unusable. The checks run before the result is
 * assembled, so a caller gets either a complete context or a reason. A separate helper runs a
 * given function on a thread with a chosen stack size and blocks until it ends.
 */
#include "shell/app_context.hpp"

#include <pthread.h>

#include "embed/csp.hpp"
#include "shell/url_rules.hpp"

#ifndef QB_APP_VERSION
#error "QB_APP_VERSION must name the application version"
#endif
#ifndef QB_UPDATER_PUBKEY
#error "QB_UPDATER_PUBKEY must hold the key that signs updates"
#endif

namespace qb::shell {

Result<AppContext> build_app_context(std::span<const embed::EmbeddedFile> files,
                                     std::span<const std::string_view> script_hashes,
                                     const embed::CspHosts& hosts)
{
    AppConfig config;
    config.version = QB_APP_VERSION;
    config.window.url = std::string(kStartUrl);
    config.updater = {.active = true, .endpoints = {embed::update_feed_url(hosts)}, .pubkey = QB_UPDATER_PUBKEY};

    auto capability = Capability::from_list(capability_list());
    if (!capability)
        return fail("the page's capability is malformed: " + capability.error());

    auto server = std::make_shared<embed::FileServer>(files, script_hashes, hosts);
    // The lookup falls back to /index.html for every path, so this is the one file the
    // window cannot do without.
    const embed::EmbeddedFile* index = server->resolve("/index.html");
    // The path is compared as well as the pointer, because a fallback answer could be a different
    // file from the one asked for.
    if (!index || index->path != "/index.html")
        return fail("the embedded page has no /index.html");

    // A host left empty adds no origin, so the list may hold fewer entries than there are hosts,
    // or none.
    std::vector<std::string> frames;
    for (const std::string* host : {&hosts.maker_auth, &hosts.identity_auth, &hosts.google_accounts, &hosts.google})
        if (!host->empty())
            frames.push_back(embed::origin_of(*host));

    return AppContext{std::move(config), std::move(*capability), std::move(server), std::move(frames)};
}

namespace {

void* run_work(void* arg)
{
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}

} // namespace

bool run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& work)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_t thread;
    // The thread borrows `work` by address, which holds only because the join below keeps the
    // caller's function object alive until the thread ends. If the stack size is refused, && skips
    // pthread_create and nothing runs.
    bool ok = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
              pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    if (ok)
        pthread_join(thread, nullptr);
    return ok;
}

} // namespace qb::shell
