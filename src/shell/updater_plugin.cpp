/*
 * Exposes the updater to the page as four plug-in commands, each of which hands its work to the
 * blocking pool and replies from there. While a download runs, its start and chunks go out as
 * events; a finishing event follows if it succeeded, and only then the reply. The handlers keep
 * references to the updater, the pool and the event sink, so these must outlive any queued job.
 */
#include "shell/updater_plugin.hpp"

namespace qb::shell {

namespace {

update::DownloadProgress progress_to(EventSink& events)
{
    return {
        .started =
            [&events](std::optional<std::uint64_t> length) {
                events.emit(kUpdaterEvent, json{{"event", "Started"},
                                                {"data", {{"contentLength", length ? json(*length) : json(nullptr)}}}});
            },
        .progress =
            [&events](std::size_t chunk) {
                events.emit(kUpdaterEvent, json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
            },
    };
}

// Success carries no value, so the page gets null; a failure passes its error on.
Result<json> answer(const Result<void>& r)
{
    if (!r)
        return fail(r.error());
    return json(nullptr);
}

} // namespace

void register_updater_plugin(PluginHost& host, update::Updater& updater, BlockingPool& blocking, EventSink& events)
{
    host.add("updater", "check", {}, [&updater, &blocking](const Args&, const json&, Reply reply) {
        blocking.spawn([&updater, reply = std::move(reply)] {
            auto r = updater.check();
            if (!r) {
                reply(fail(r.error()));
                return;
            }
            // The check itself succeeded here, but it found no release to offer.
            if (!*r) {
                reply(json(nullptr));
                return;
            }
            const auto& u = **r;
            reply(json{{"version", u.version},
                       {"currentVersion", updater.environment().current_version},
                       {"notes", u.notes},
                       {"date", u.date.empty() ? json(nullptr) : json(u.date)}});
        });
    });
    // Returns the result as it came, so a failed download emits nothing here and its error still
    // reaches the reply.
    auto downloading = [&events](Result<void> r) {
        if (r)
            events.emit(kUpdaterEvent, json{{"event", "Finished"}, {"data", json::object()}});
        return r;
    };
    host.add("updater", "download", {}, [&updater, &blocking, &events, downloading](const Args&, const json&, Reply reply) {
        blocking.spawn([&updater, &events, downloading, reply = std::move(reply)] {
            reply(answer(downloading(updater.download(progress_to(events)))));
        });
    });
    host.add("updater", "install", {}, [&updater, &blocking](const Args&, const json&, Reply reply) {
        blocking.spawn([&updater, reply = std::move(reply)] { reply(answer(updater.install())); });
    });
    host.add("updater", "download_and_install", {}, [&updater, &blocking, &events, downloading](const Args&, const json&, Reply reply) {
        blocking.spawn([&updater, &events, downloading, reply = std::move(reply)] {
            auto r = downloading(updater.download(progress_to(events)));
            // A failed download skips the install and its error becomes the reply. An install
            // failure arrives after the finishing event, which speaks for the download alone.
            reply(answer(r ? updater.install() : r));
        });
    });
}

} // namespace qb::shell
