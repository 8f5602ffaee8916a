#pragma once
// Events pushed from native code to the page. Any thread may emit; the sink delivers
// them in the order they were emitted.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace qb {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, json payload) = 0;
};

// Collects events in memory; used by headless runs and tests.
class RecordingEventSink final : public EventSink {
public:
    struct Event {
        std::string name;
        json payload;
    };
    void emit(std::string_view event, json payload) override;
    std::vector<Event> take();
    size_t size() const;

private:
    mutable std::mutex m_mutex; // guards m_events
    std::vector<Event> m_events;
};

// Forwards each event to a callback under one mutex, so callbacks never interleave.
class CallbackEventSink final : public EventSink {
public:
    using Callback = std::function<void(std::string_view, const json&)>;
    explicit CallbackEventSink(Callback cb) : m_cb(std::move(cb)) {}
    void emit(std::string_view event, json payload) override;

private:
    std::mutex m_mutex; // serialises calls of m_cb
    Callback m_cb;
};

} // namespace qb
