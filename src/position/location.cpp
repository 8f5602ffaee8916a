#include "position/location.hpp"

#include <utility>

namespace qb::position {

json position_json(const Position& p)
{
    json out = json::object();
    out["acc"] = p.acc ? json(*p.acc) : json(nullptr);
    out["lat"] = p.lat;
    out["lon"] = p.lon;
    return out;
}

std::string location_failed(std::string_view description)
{
    return "Couldn't get a location fix (" + std::string(description) + ")";
}

void OutcomeChannel::send(Result<Position> outcome)
{
    std::lock_guard lock(m_mutex);
    if (m_closed || m_outcome)
        return;
    m_outcome = std::move(outcome);
    m_changed.notify_all();
}

void OutcomeChannel::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

std::optional<Result<Position>> OutcomeChannel::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_outcome.has_value() || m_closed; });
    return std::move(m_outcome);
}

void RequestDelegate::did_update_location(double latitude, double longitude, double horizontal_accuracy_m)
{
    // The fix's age and the coordinate's validity are the service's affair.
    Position p{latitude, longitude, std::nullopt};
    if (horizontal_accuracy_m >= 0)
        p.acc = horizontal_accuracy_m;
    finish(p);
}

void RequestDelegate::did_fail_with_error(const platform::LocationError& error)
{
    finish(fail(error.denied ? std::string(kLocationDenied) : location_failed(error.description)));
}

void RequestDelegate::finish(Result<Position> outcome)
{
    if (auto sender = std::exchange(m_sender, nullptr)) {
        sender->send(std::move(outcome)); // nobody reading (a wait that ended) is no matter
        sender->close();
    }
    m_done = true;
}

void RequestDelegate::release()
{
    if (auto sender = std::exchange(m_sender, nullptr))
        sender->close();
}

LocationBroker::LocationBroker(std::unique_ptr<platform::LocationProvider> provider, std::chrono::milliseconds wait)
    : m_provider(std::move(provider)), m_wait(wait)
{
}

LocationBroker::~LocationBroker()
{
    stop();
}

Result<Position> LocationBroker::current_position(MainThreadDoor& main)
{
    auto channel = std::make_shared<OutcomeChannel>();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return fail("Couldn't reach the main thread: the application is closing");
        m_waiting.insert(channel);
    }
    auto done_waiting = [&] {
        std::lock_guard lock(m_mutex);
        m_waiting.erase(channel);
    };
    if (auto posted = main.post([this, channel] { begin_on_main(channel); }); !posted) {
        done_waiting();
        return fail("Couldn't reach the main thread: " + posted.error());
    }
    auto outcome = channel->wait_for(m_wait);
    done_waiting();
    (void)main.post([this] { clean_up_on_main(); }); // a refused clean-up is no matter
    if (!outcome)
        return fail(std::string(kLocationTimedOut));
    return std::move(*outcome);
}

void LocationBroker::stop()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    for (const auto& channel : m_waiting)
        channel->close();
}

void LocationBroker::begin_on_main(std::shared_ptr<OutcomeChannel> channel)
{
    auto delegate = std::make_shared<RequestDelegate>(std::move(channel));
    auto manager = m_provider->start(delegate);
    // An earlier request still here is replaced: its unused sending end closes, so its
    // waiter ends at once as timed out.
    if (m_in_flight) {
        m_in_flight->delegate->release();
        m_in_flight.reset();
    }
    m_in_flight = InFlight{std::move(delegate), std::move(manager)};
}

void LocationBroker::clean_up_on_main()
{
    // Only a finished request goes; one that timed out stays alive (the service may still
    // answer, into a channel nobody reads) until the next request replaces it.
    if (m_in_flight && m_in_flight->delegate->done())
        m_in_flight.reset();
}

} // namespace qb::position
