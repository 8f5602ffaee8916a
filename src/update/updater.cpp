/*
 * Carries an update from feed to installed program, keeping what one step leaves for the next:
 * check() an offer, download() its verified bytes, which install() uses up. m_mutex is held for
 * short moments and released during network and disk work. m_busy marks that work instead, so a
 * second download or install is refused and not queued.
 */
#include "update/updater.hpp"

#include "update/install.hpp"

namespace qb::update {

// m_key is parsed from m_settings, not from the moved-out parameter, so m_settings must stay
// declared before it. A bad key does not stop construction; usable() reports it.
Updater::Updater(UpdaterSettings settings, UpdaterEnvironment env)
    : m_settings(std::move(settings)), m_env(std::move(env)), m_key(parse_public_key(m_settings.pubkey))
{
}

Result<void> Updater::usable() const
{
    if (!m_settings.active)
        return fail("The updater is turned off in this version of Quaybright.");
    if (!m_key)
        return fail(m_key.error());
    return {};
}

Result<std::optional<OfferedUpdate>> Updater::check()
{
    if (auto ok = usable(); !ok)
        return fail(ok.error());
    if (m_settings.endpoints.empty())
        return fail("This version of Quaybright has no update feed.");
    DownloadLimits feed_limits = m_env.limits;
    feed_limits.max_bytes = m_env.max_feed_bytes;
    std::string last_error;
    // The next endpoint is tried when a download fails. One that answers with a bad feed ends the
    // search with its refusal.
    for (const auto& endpoint : m_settings.endpoints) {
        auto text = update::download(endpoint, feed_limits, {}, "the update feed");
        if (!text) {
            last_error = text.error();
            continue;
        }
        auto offer = offered_update(*text, m_env.current_version, m_env.target);
        if (!offer)
            return fail(offer.error());
        std::lock_guard lock(m_mutex);
        // A running download or install belongs to the current offer, so a new one is returned but
        // not kept. Otherwise it replaces the old offer, and bytes verified for that one are
        // dropped.
        if (!m_busy) {
            m_offer = *offer;
            m_verified.reset();
        }
        return *offer;
    }
    return fail(last_error);
}

Result<void> Updater::download(const DownloadProgress& events)
{
    if (auto ok = usable(); !ok)
        return fail(ok.error());
    OfferedUpdate offer;
    {
        std::lock_guard lock(m_mutex);
        if (m_busy)
            return fail("An update is already being downloaded or installed.");
        if (!m_offer)
            return fail("There is no update to download: check for one first.");
        offer = *m_offer;
        m_busy = true;
        // Dropped at the start, so a failed download leaves nothing to install.
        m_verified.reset();
    }
    // The qualifier picks the free function; a bare download would find this member.
    auto bytes = update::download(offer.url, m_env.limits, events, "the update");
    Result<void> verified = bytes ? verify_signature(*m_key, offer.signature, *bytes,
                                                     trusted_comment_for(offer.version, m_env.target))
                                  : Result<void>(fail(bytes.error()));
    std::lock_guard lock(m_mutex);
    m_busy = false;
    if (!verified)
        return verified;
    m_verified = std::move(*bytes);
    return {};
}

Result<void> Updater::install()
{
    if (auto ok = usable(); !ok)
        return fail(ok.error());
    std::string bytes;
    {
        std::lock_guard lock(m_mutex);
        if (m_busy)
            return fail("An update is already being downloaded or installed.");
        if (!m_verified)
            return fail("No verified update is waiting to be installed.");
        // Taken out under the lock, as the file is written without it; a failed install puts them
        // back.
        bytes = std::move(*m_verified);
        m_verified.reset();
        m_busy = true;
    }
    auto r = m_env.executable.empty() ? Result<void>(fail("Quaybright could not find its own program file."))
                                      : install_executable(m_env.executable, bytes);
    std::lock_guard lock(m_mutex);
    m_busy = false;
    if (!r)
        m_verified = std::move(bytes); // still verified: a second try needs no new download
    else
        m_offer.reset();
    return r;
}

// The lock is free between the two steps, so install() checks the state again.
Result<void> Updater::download_and_install(const DownloadProgress& events)
{
    if (auto r = download(events); !r)
        return r;
    return install();
}

} // namespace qb::update
