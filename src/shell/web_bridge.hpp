#pragma once
// The WebKit half of the bridge: the script message handler with replies that carries
// page calls to the native command table and the shell's plug-ins, and the delivery of
// native events to the page's listeners.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <webkit2/webkit2.h>

#include "core/command_table.hpp"
#include "core/event_queue.hpp"
#include "core/events.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/capability.hpp"
#include "shell/plugin_host.hpp"

namespace qb::shell {

class WebBridge;

// Events from any thread wait in one bounded queue and reach the page in slices: one script
// per slice, and the next slice only once the page has run the last, so the web process is
// never handed more than it keeps up with and whatever waits stays within the queue's
// budget. A flood report whose `k` matches the vessel's key (flood_keys()) is urgent and goes
// first; a web-hook report whose vessel has a key and whose `k` does not match it is withheld
// (route_report); every other event is shared fairly between its callers.
// Until a bridge is attached (before the window exists) events are dropped: no page is
// listening yet.
class WebEventSink final : public EventSink {
public:
    // How much of the other events one slice carries.
    static constexpr std::size_t kSliceBytes = 256 * 1024;

    void emit(std::string_view event, json payload) override; // any thread
    void emit_from(std::string_view caller, std::string_view event, json payload) override; // any thread
    void attach(WebBridge* bridge) { m_bridge = bridge; }      // main thread
    FloodKeys& flood_keys() { return m_keys; }
    // Web-hook reports withheld from the page since the start (route_report).
    std::size_t withheld() const { return m_withheld.load(std::memory_order_relaxed); }

    // Main thread: runs `answer` once every event emitted before it has reached the page (at
    // once when none is on its way), so a call's answer never overtakes the events its work
    // emitted: a page that awaits a download sees each of its progress events first. Events
    // emitted after it, and outside callers' reports, do not hold it back.
    void after_events(std::function<void()> answer);

private:
    void push(EventOrigin origin, std::string_view event, json payload); // any thread
    void deliver_slice();              // main thread
    void release_ready();              // main thread
    void slice_done(unsigned sent_as, bool late); // main thread
    static void on_slice_run(GObject* view, GAsyncResult* result, gpointer ticket);
    static gboolean on_slice_late(gpointer ticket);

    EventQueue m_queue;
    FloodKeys m_keys;
    std::atomic<std::size_t> m_withheld{0};
    WebBridge* m_bridge = nullptr; // read and written on the main thread only
    unsigned m_slice = 0;          // main thread: the number of the slice on its way
    bool m_in_flight = false;      // main thread
    guint m_late_timer = 0;        // main thread: the timer of the slice on its way
    HeldAnswers m_held;            // main thread: answers waiting for events
};

// The page's calls still waiting for their answers, main thread only. WebKit's reply objects
// live here and nowhere else: an answer names its call by number, so an answer that comes
// after its page is gone (reloaded, or its web process ended) finds nothing and touches no
// WebKit object. Answers travel as the reply's message text (bridge.js reads it), so no
// JavaScript value is ever made in this process.
class ReplyBook {
public:
    std::uint64_t hold(WebKitScriptMessageReply* reply); // takes a reference
    // Answers call `id` with `text` and lets go of its reply; nothing when it was answered or
    // dropped before. True when it answered.
    bool answer(std::uint64_t id, const std::string& text);
    // Answers every waiting call with `text` and lets go of them all.
    void drop_all(const std::string& text);
    std::size_t waiting() const { return m_open.size(); }

private:
    std::unordered_map<std::uint64_t, WebKitScriptMessageReply*> m_open;
    std::uint64_t m_next = 1;
};

// How the page's last web process ended, for "plugin:process|last_page_end".
struct PageEnd {
    std::string reason; // "crashed", "memory" or "ended"
    std::int64_t at_ms; // Unix time
};

class WebBridge {
public:
    WebBridge(CommandTable& table, PluginHost& plugins, const Capability& capability, std::string token);

    // Registers the message handler and the start-up script on `ucm`, and watches `view`.
    void attach(WebKitWebView* view, WebKitUserContentManager* ucm, std::string_view arch);

    // Main thread: hands a slice of events to the page's listeners; `done` is called with
    // `ticket` once the page has run it (or failed to). False when nothing was sent: no
    // page of ours, or no listener for any event of the slice.
    bool deliver(std::span<const QueuedEvent> slice, GAsyncReadyCallback done, gpointer ticket);

    // Main thread: answers to the page's calls wait for the events `events` holds before them.
    void answer_after_events(WebEventSink* events) { m_events = events; }

    // A new document was committed: the old page's listeners are gone with it, its calls
    // still waiting are answered now (nobody reads those answers) and forgotten, and the
    // flood keys it handed are forgotten too (the new page hands its own).
    void page_replaced();
    // The page's web process ended: as page_replaced(), and the end is remembered.
    void web_process_ended(WebKitWebProcessTerminationReason reason);
    // How the last web process ended; none before the first end.
    const std::optional<PageEnd>& last_page_end() const { return m_last_end; }
    ReplyBook& replies() { return m_replies; }

    // The event plug-in's commands, which live on the bridge's listener registry, and the
    // page's keys of the vessels' web-hook secrets.
    void register_event_plugin(WebEventSink& sink);

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void route(const std::string& cmd, const json& args, Reply reply);
    bool page_is_ours() const;

    CommandTable& m_table;
    PluginHost& m_plugins;
    const Capability& m_capability;
    std::string m_token;
    WebKitWebView* m_view = nullptr; // owned by the window
    WebEventSink* m_events = nullptr; // main thread; outlives the bridge's calls
    EventListeners m_listeners;
    ReplyBook m_replies;              // main thread
    std::optional<PageEnd> m_last_end; // main thread
};

} // namespace qb::shell
