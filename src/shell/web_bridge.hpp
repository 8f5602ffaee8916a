#pragma once
// The WebKit half of the bridge: the script message handler with replies that carries
// page calls to the native command table and the shell's plug-ins, and the delivery of
// native events to the page's listeners.
#include <string>

#include <webkit2/webkit2.h>

#include "core/command_table.hpp"
#include "core/events.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/capability.hpp"
#include "shell/plugin_host.hpp"

namespace qb::shell {

class WebBridge;

// Events from any thread go through the main door, so they reach the page in the order
// they were emitted. Until a bridge is attached (before the window exists) they are
// dropped: no page is listening yet.
class WebEventSink final : public EventSink {
public:
    void emit(std::string_view event, json payload) override;
    void attach(WebBridge* bridge) { m_bridge = bridge; } // main thread

private:
    WebBridge* m_bridge = nullptr; // read and written on the main thread only
};

class WebBridge {
public:
    WebBridge(CommandTable& table, PluginHost& plugins, const Capability& capability, std::string token);

    // Registers the message handler and the start-up script on `ucm`, and watches `view`.
    void attach(WebKitWebView* view, WebKitUserContentManager* ucm, std::string_view arch);

    // Main thread: hands one event to the page's listeners for it.
    void deliver(const std::string& event, const json& payload);

    // A new document was committed: the old page's listeners are gone with it.
    void page_replaced() { m_listeners.clear(); }

    // The event plug-in's commands, which live on the bridge's listener registry.
    void register_event_plugin(EventSink& sink);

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
    EventListeners m_listeners;
};

} // namespace qb::shell
