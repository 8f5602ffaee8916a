#include "shell/web_bridge.hpp"

#include <memory>

#include "shell/app.hpp"
#include "shell/url_rules.hpp"
#include "text/json_text.hpp"

namespace qb::shell {

namespace {

// One page call waiting for its answer. The reply itself stays in the bridge's book, which
// is touched on the main thread only; answers from other threads come here through the
// main door.
class PendingReply {
public:
    PendingReply(ReplyBook& book, std::uint64_t id) : m_book(&book), m_id(id) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply()
    {
        if (m_answered)
            return;
        // Every path answers; should one ever not, the page's promise still settles.
        auto release = [book = m_book, id = m_id] {
            book->answer(id, answer_text(fail("The shell dropped this call without an answer.")));
        };
        if (main_door().on_main_thread())
            release();
        else
            main_door().post(release);
    }

    void answer(Result<json>&& result) // main thread
    {
        if (m_answered)
            return;
        m_answered = true;
        m_book->answer(m_id, answer_text(std::move(result)));
    }

private:
    ReplyBook* m_book; // the bridge's, which is never destroyed while the loop runs
    std::uint64_t m_id;
    bool m_answered = false;
};

// The answer goes to the page on the main thread, after the events emitted before it.
Reply reply_through_main(std::shared_ptr<PendingReply> pending, WebEventSink* events)
{
    auto answer = [pending = std::move(pending), events](Result<json> result) {
        if (!events) {
            pending->answer(std::move(result));
            return;
        }
        auto held = std::make_shared<Result<json>>(std::move(result));
        events->after_events([pending, held] { pending->answer(std::move(*held)); });
    };
    return [answer = std::move(answer)](Result<json> result) {
        if (main_door().on_main_thread()) {
            answer(std::move(result));
            return;
        }
        main_door().post([answer, result = std::move(result)]() mutable { answer(std::move(result)); });
    };
}

} // namespace

namespace {

// One slice on its way, for the answer of the page and for the late timer; whichever comes
// first moves on to the next slice.
struct SliceTicket {
    WebEventSink* sink;
    unsigned slice;
};

// A page that never finishes a slice (hung, or gone with its web process) does not stop
// the events for good: after this the next slice goes anyway.
constexpr guint kSliceLateMs = 2000;

} // namespace

void WebEventSink::emit(std::string_view event, json payload)
{
    push(EventOrigin{}, event, std::move(payload));
}

void WebEventSink::emit_from(std::string_view caller, std::string_view event, json payload)
{
    // The page's own events are answered after, as the application's are; any other caller
    // is from outside (a web-hook caller's address).
    push(EventOrigin{std::string(caller), false, caller != "page"}, event, std::move(payload));
}

void WebEventSink::push(EventOrigin origin, std::string_view event, json payload)
{
    const ReportRoute route = route_report(m_keys, event, payload);
    if (route == ReportRoute::Withheld && origin.outside) {
        // A report the page would ignore: the page never has to run it.
        m_withheld.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    origin.urgent = route == ReportRoute::Urgent;
    // Written here, on the emitting thread: the main thread only joins texts.
    std::string text = text::write_json(std::move(payload));
    if (m_queue.push(std::string(event), std::move(text), origin))
        (void)main_door().post([this] { deliver_slice(); });
}

void WebEventSink::release_ready()
{
    if (!m_in_flight)
        (void)m_held.release(m_queue.first_waiting());
}

void WebEventSink::deliver_slice()
{
    if (m_in_flight)
        return; // the answer of the slice on its way takes the next one
    for (;;) {
        // The answers whose events have all reached the page go before the next slice.
        release_ready();
        auto slice = m_queue.take(kSliceBytes);
        if (slice.empty()) {
            release_ready();
            return; // the next emit schedules again
        }
        const unsigned number = ++m_slice;
        auto ticket = std::make_unique<SliceTicket>(SliceTicket{this, number});
        if (m_bridge && m_bridge->deliver(slice, &WebEventSink::on_slice_run, ticket.get())) {
            ticket.release(); // the answer's callback owns it now
            m_in_flight = true;
            m_late_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, kSliceLateMs, &WebEventSink::on_slice_late,
                                              new SliceTicket{this, number},
                                              [](gpointer p) { delete static_cast<SliceTicket*>(p); });
            return;
        }
        // Nobody listened to any of it: on to the next slice at once.
    }
}

void WebEventSink::after_events(std::function<void()> answer)
{
    const std::uint64_t after = m_queue.last_pushed();
    if (!m_in_flight && m_held.empty() && m_queue.first_waiting() > after) {
        answer();
        return;
    }
    m_held.hold(after, std::move(answer));
    // Nothing on its way may mean the events went while nobody looked: check now.
    if (!m_in_flight)
        release_ready();
}

void WebEventSink::slice_done(unsigned sent_as, bool late)
{
    if (!m_in_flight || sent_as != m_slice)
        return;
    if (!late && m_late_timer != 0)
        g_source_remove(m_late_timer);
    m_late_timer = 0;
    m_in_flight = false;
    deliver_slice();
}

void WebEventSink::on_slice_run(GObject* view, GAsyncResult* result, gpointer ticket)
{
    std::unique_ptr<SliceTicket> t(static_cast<SliceTicket*>(ticket));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
        g_object_unref(value);
    g_clear_error(&error);
    t->sink->slice_done(t->slice, false);
}

gboolean WebEventSink::on_slice_late(gpointer ticket)
{
    auto* t = static_cast<SliceTicket*>(ticket); // freed with the source
    t->sink->slice_done(t->slice, true);
    return G_SOURCE_REMOVE;
}

WebBridge::WebBridge(CommandTable& table, PluginHost& plugins, const Capability& capability, std::string token)
    : m_table(table)
    , m_plugins(plugins)
    , m_capability(capability)
    , m_token(std::move(token))
{
}

void WebBridge::attach(WebKitWebView* view, WebKitUserContentManager* ucm, std::string_view arch)
{
    m_view = view;
    std::string signal = "script-message-with-reply-received::" + std::string(kMessageHandlerName);
    g_signal_connect(ucm, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        ucm, std::string(kMessageHandlerName).c_str(), nullptr);

    // Top frame only, and only on our own origin; the script checks both again itself.
    std::string allow = std::string(kEmbeddedOrigin) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    std::string source = bridge_user_script(m_token, arch);
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        allow_list, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

std::uint64_t ReplyBook::hold(WebKitScriptMessageReply* reply)
{
    const std::uint64_t id = m_next++;
    m_open.emplace(id, webkit_script_message_reply_ref(reply));
    return id;
}

bool ReplyBook::answer(std::uint64_t id, const std::string& text)
{
    auto it = m_open.find(id);
    if (it == m_open.end())
        return false;
    WebKitScriptMessageReply* reply = it->second;
    m_open.erase(it);
    // The answer is the message of the reply; the page's script reads it there. Replying
    // with a value would need a JavaScript value of WebKit's own shared context, which this
    // process cannot reach safely: a value of any other context is read by WebKit under the
    // wrong virtual machine, and that corrupted the allocator's heap under load.
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
    return true;
}

void ReplyBook::drop_all(const std::string& text)
{
    auto open = std::move(m_open);
    m_open.clear();
    for (auto& [id, reply] : open) {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        webkit_script_message_reply_unref(reply);
    }
}

void WebBridge::page_replaced()
{
    m_listeners.clear();
    // The keys were the old page's word; the new one hands its own as it reads the secrets,
    // and until then every report reaches it to be judged there.
    if (m_events)
        m_events->flood_keys().clear();
    if (m_replies.waiting() > 0)
        m_replies.drop_all(answer_text(fail("The page was replaced before this call was answered.")));
}

void WebBridge::web_process_ended(WebKitWebProcessTerminationReason reason)
{
    const char* name = "ended";
    if (reason == WEBKIT_WEB_PROCESS_CRASHED)
        name = "crashed";
    else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
        name = "memory";
    m_last_end = PageEnd{name, g_get_real_time() / 1000};
    page_replaced();
}

bool WebBridge::page_is_ours() const
{
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri && is_embedded_origin(uri);
}

gboolean WebBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self)
{
    auto* bridge = static_cast<WebBridge*>(self);
    const std::uint64_t id = bridge->m_replies.hold(reply);
    Reply answer = reply_through_main(std::make_shared<PendingReply>(bridge->m_replies, id), bridge->m_events);
    if (!bridge->page_is_ours() || !jsc_value_is_string(value)) {
        answer(fail(refused_caller_sentence()));
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    std::string text = raw ? raw : "";
    g_free(raw);
    auto call = parse_bridge_message(text, bridge->m_token);
    if (!call) {
        answer(std::unexpected(std::move(call.error())));
        return TRUE;
    }
    bridge->route(call->cmd, call->args, std::move(answer));
    return TRUE;
}

void WebBridge::route(const std::string& cmd, const json& args, Reply reply)
{
    if (cmd.starts_with(kPluginPrefix)) {
        m_plugins.invoke(m_capability, cmd, args, std::move(reply));
        return;
    }
    if (!m_table.find(cmd)) {
        reply(fail(unknown_command_error(cmd)));
        return;
    }
    m_table.dispatch(cmd, args, std::move(reply));
}

bool WebBridge::deliver(std::span<const QueuedEvent> slice, GAsyncReadyCallback done, gpointer ticket)
{
    if (!page_is_ours())
        return false;
    std::string script = slice_script(m_listeners, slice);
    if (script.empty())
        return false;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, done, ticket);
    return true;
}

void WebBridge::register_event_plugin(WebEventSink& sink)
{
    auto bad_name = [](const std::string& name) {
        return fail("\u201c" + name + "\u201d is not an event name: use letters, digits, \u201c-\u201d, "
                    "\u201c/\u201d, \u201c:\u201d and \u201c_\u201d.");
    };
    m_plugins.add_sync("event", "listen", {{"event", ArgType::Text}},
                       [this, bad_name](const Args& a, const json&) -> Result<json> {
                           if (!is_valid_event_name(a.text("event")))
                               return bad_name(a.text("event"));
                           return json(m_listeners.listen(a.text("event")));
                       });
    m_plugins.add_sync("event", "unlisten", {{"event", ArgType::Text}, {"id", ArgType::U64}},
                       [this](const Args& a, const json&) -> Result<json> {
                           auto id = a.u64("id");
                           if (id <= UINT32_MAX)
                               m_listeners.unlisten(a.text("event"), static_cast<std::uint32_t>(id));
                           return json(nullptr);
                       });
    // The page's own events reach every listener through the same door as native ones.
    m_plugins.add_sync("event", "emit", {{"event", ArgType::Text}},
                       [&sink, bad_name](const Args& a, const json& raw) -> Result<json> {
                           if (!is_valid_event_name(a.text("event")))
                               return bad_name(a.text("event"));
                           json payload = raw.is_object() && raw.contains("payload") ? raw["payload"] : json();
                           sink.emit_from("page", a.text("event"), std::move(payload));
                           return json(nullptr);
                       });
    // The key of a vessel's web-hook secret ("" forgets it), so that its genuine flood
    // reports go ahead of every other event. Never logged.
    m_plugins.add_sync("event", "flood_key", {{"vid", ArgType::Text}, {"key", ArgType::Text}},
                       [&sink](const Args& a, const json&) -> Result<json> {
                           if (!sink.flood_keys().set(a.text("vid"), a.text("key")))
                               return fail("A flood key is a vessel id and 64 hexadecimal digits.");
                           return json(nullptr);
                       });
}

} // namespace qb::shell
