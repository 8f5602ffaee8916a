/*
 * Parses a location script into steps and plays them through the same provider interface as the
 * location service. The script is parsed once, when the provider is made; a parse error is kept
 * and becomes the answer to each request. Each start() picks a step and gives it to a manager,
 * which sets a GLib timeout and calls its delegate when that fires. Dropping the manager earlier
 * cancels the answer.
 */
#include "position/scripted_location.hpp"

#include <cstdlib>
#include <sstream>

#include <glib.h>

#include "text/trim.hpp"

namespace qb::position {

namespace {

// A script's lines and texts lose spaces, tabs and line ends at either end (not VT or FF).
std::string trimmed(std::string_view s)
{
    return std::string(text::trim(s, " \t\r\n"));
}

// Reads one step word by word: "delay 500 fix 1.5 2.5" gives delay_ms 500, kind Fix, lat 1.5, lon
// 2.5 and acc -1.
Result<ScriptStep> parse_step(const std::string& text)
{
    std::istringstream in(text);
    std::string word;
    ScriptStep step;
    in >> word;
    if (word == "delay") {
        long long ms = -1;
        // The upper limit is one hour, which also keeps the cast to 32 bits exact.
        if (!(in >> ms) || ms < 0 || ms > 3600000)
            return fail("a delay needs milliseconds");
        step.delay_ms = static_cast<std::uint32_t>(ms);
        // A read at the end of the text leaves the word as it was, so it is cleared first; "delay
        // 500" alone then reaches the last branch with an empty word and is refused.
        word.clear();
        in >> word;
    }
    if (word == "fix") {
        step.kind = ScriptStep::Kind::Fix;
        if (!(in >> step.lat >> step.lon))
            return fail("a fix needs a latitude and a longitude");
        // The accuracy is optional. A failed read leaves the stream failed and may overwrite acc,
        // so both are put back; without clear() the check for extra words below would find
        // nothing.
        if (!(in >> step.acc)) {
            step.acc = -1;
            in.clear();
        }
    } else if (word == "denied") {
        step.kind = ScriptStep::Kind::Denied;
    } else if (word == "silent") {
        step.kind = ScriptStep::Kind::Silent;
    } else if (word == "error") {
        step.kind = ScriptStep::Kind::Error;
        std::string rest;
        std::getline(in, rest);
        step.text = trimmed(rest);
        if (step.text.empty())
            return fail("an error needs its text");
        // The text is the rest of the line, spaces included, so this kind returns before the check
        // for extra words.
        return step;
    } else {
        return fail("expected fix, denied, error or silent");
    }
    std::string extra;
    if (in >> extra)
        return fail("unexpected \"" + extra + "\"");
    return step;
}

// One scripted request: its answer waits on a GLib timeout, which dropping the manager
// removes.
class ScriptedManager final : public platform::LocationManager {
public:
    ScriptedManager(ScriptStep step, std::shared_ptr<platform::LocationDelegate> delegate)
        : m_step(std::move(step)), m_delegate(std::move(delegate))
    {
        // Even a delay of 0 goes through the main loop, so the delegate is not called from inside
        // the constructor. A silent step sets no timeout at all.
        if (m_step.kind != ScriptStep::Kind::Silent)
            m_source = g_timeout_add(m_step.delay_ms, &ScriptedManager::answer, this);
    }
    ~ScriptedManager() override
    {
        if (m_source)
            g_source_remove(m_source);
    }

private:
    static gboolean answer(gpointer self)
    {
        auto* m = static_cast<ScriptedManager*>(self);
        // Returning G_SOURCE_REMOVE ends this source, so its id is dropped first; the destructor
        // would otherwise ask GLib to remove a source that is gone. After the delegate's call m is
        // not used again, so the manager may be dropped during it.
        m->m_source = 0;
        const ScriptStep& s = m->m_step;
        switch (s.kind) {
        case ScriptStep::Kind::Fix:
            m->m_delegate->did_update_location(s.lat, s.lon, s.acc);
            break;
        case ScriptStep::Kind::Denied:
            m->m_delegate->did_fail_with_error({true, {}});
            break;
        case ScriptStep::Kind::Error:
            m->m_delegate->did_fail_with_error({false, s.text});
            break;
        case ScriptStep::Kind::Silent:
            break;
        }
        return G_SOURCE_REMOVE;
    }

    ScriptStep m_step;
    std::shared_ptr<platform::LocationDelegate> m_delegate;
    guint m_source = 0;
};

class ScriptedProvider final : public platform::LocationProvider {
public:
    explicit ScriptedProvider(Result<std::vector<ScriptStep>> steps) : m_steps(std::move(steps)) {}

    std::unique_ptr<platform::LocationManager> start(std::shared_ptr<platform::LocationDelegate> delegate) override
    {
        ScriptStep step;
        if (!m_steps) {
            step.kind = ScriptStep::Kind::Error;
            step.text = m_steps.error();
        } else if (!m_steps->empty()) {
            // With two steps, successive requests use indexes 0, 1, 1, 1: m_next goes on counting
            // and the minimum holds it at the last step.
            step = (*m_steps)[std::min(m_next, m_steps->size() - 1)];
            ++m_next;
        }
        return std::make_unique<ScriptedManager>(std::move(step), std::move(delegate));
    }

private:
    Result<std::vector<ScriptStep>> m_steps;
    std::size_t m_next = 0; // main thread only
};

} // namespace

Result<std::vector<ScriptStep>> parse_location_script(std::string_view script)
{
    std::vector<ScriptStep> steps;
    std::size_t start = 0;
    // An empty piece is a step too and is refused: "denied;" fails at step 2, and an empty script
    // at step 1.
    for (int n = 1;; ++n) {
        const auto end = script.find(';', start);
        const std::string text = trimmed(script.substr(start, end == std::string_view::npos ? end : end - start));
        auto step = parse_step(text);
        if (!step)
            return fail("QB_LOCATION_SCRIPT step " + std::to_string(n) + " (\"" + text + "\"): " + step.error());
        steps.push_back(std::move(*step));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return steps;
}

std::unique_ptr<platform::LocationProvider> scripted_location_provider(std::string_view script)
{
    return std::make_unique<ScriptedProvider>(parse_location_script(script));
}

std::unique_ptr<platform::LocationProvider> location_provider_from_environment()
{
    // A variable that is set but empty still chooses the script, whose parse error then answers
    // the requests.
    if (const char* script = std::getenv("QB_LOCATION_SCRIPT"))
        return scripted_location_provider(script);
    return platform::geoclue_location_provider();
}

} // namespace qb::position
