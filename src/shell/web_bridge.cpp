#include "shell/web_bridge.hpp"

#include <memory>

#include "shell/app.hpp"
#include "shell/url_rules.hpp"
#include "text/json_text.hpp"

namespace qb::shell {

namespace {

// Reply values are made in a JavaScript context of the shell's own, made once on the main
// thread and never released. The message's own context is not kept: WebKit lets go of it
// once the message has been read, and a reply that held it until a later answer made the
// last release, which destroyed a JavaScript VM in the middle of the main door's work.
JSCContext* reply_context()
{
    static JSCContext* const context = jsc_context_new();
    return context;
}

// One page call waiting for its answer. WebKit's reply may only be touched on the main
// thread; answers from other threads come here through the main door.
class PendingReply {
public:
    explicit PendingReply(WebKitScriptMessageReply* reply)
        : m_reply(webkit_script_message_reply_ref(reply))
    {
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply()
    {
        if (!m_reply)
            return;
        // Every path answers; should one ever not, the page's promise still settles.
        auto* reply = m_reply;
        auto release = [reply] { finish(reply, fail("The shell dropped this call without an answer.")); };
        if (main_door().on_main_thread())
            release();
        else
            main_door().post(release);
    }

    void answer(Result<json>&& result)
    {
        if (!m_reply)
            return;
        finish(m_reply, std::move(result));
        m_reply = nullptr;
    }

private:
    static void finish(WebKitScriptMessageReply* reply, Result<json>&& result)
    {
        std::string text = answer_text(std::move(result));
        JSCValue* value = jsc_value_new_string(reply_context(), text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
    }

    WebKitScriptMessageReply* m_reply;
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
    // Written here, on the emitting thread: the main thread only joins texts.
    std::string text = text::write_json(std::move(payload));
    if (m_queue.push(std::string(event), std::move(text)))
        (void)main_door().post([this] { deliver_slice(); });
}

void WebEventSink::deliver_slice()
{
    if (m_in_flight)
        return; // the answer of the slice on its way takes the next one
    for (;;) {
        auto slice = m_queue.take(kSliceBytes);
        if (slice.empty()) {
            // Every event so far has reached the page: the answers that waited for them go.
            auto held = std::move(m_held);
            m_held.clear();
            for (auto& answer : held)
                answer();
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
    if (!m_in_flight && m_queue.drained()) {
        answer();
        return;
    }
    m_held.push_back(std::move(answer));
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

bool WebBridge::page_is_ours() const
{
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri && is_embedded_origin(uri);
}

gboolean WebBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self)
{
    auto* bridge = static_cast<WebBridge*>(self);
    reply_context(); // made here, on the main thread, before any answer needs it
    Reply answer = reply_through_main(std::make_shared<PendingReply>(reply), bridge->m_events);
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

void WebBridge::register_event_plugin(EventSink& sink)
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
                           sink.emit(a.text("event"), std::move(payload));
                           return json(nullptr);
                       });
}

} // namespace qb::shell
