#include "core/events.hpp"

namespace qb {

void RecordingEventSink::emit(std::string_view event, json payload)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({std::string(event), std::move(payload)});
}

std::vector<RecordingEventSink::Event> RecordingEventSink::take()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_events, {});
}

size_t RecordingEventSink::size() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

void CallbackEventSink::emit(std::string_view event, json payload)
{
    std::lock_guard lock(m_mutex);
    m_cb(event, payload);
}

} // namespace qb
