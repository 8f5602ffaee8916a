#include "position/geolocation_feed.hpp"

#include <glib.h>

namespace qb::position {

struct GeolocationFeed::State : std::enable_shared_from_this<GeolocationFeed::State> {
    State(LocationBroker& b, BlockingPool& p, MainThreadDoor& m, GeolocationSink s, std::chrono::milliseconds t)
        : broker(b), blocking(p), main(m), sink(std::move(s)), period(t)
    {
    }

    LocationBroker& broker;
    BlockingPool& blocking;
    MainThreadDoor& main;
    GeolocationSink sink;
    std::chrono::milliseconds period;
    bool started = false;
    bool asking = false; // one request at a time
    guint timer = 0;

    // Main thread. The wait runs on the blocking pool; its answer comes back through the
    // main door and is dropped when the feed has stopped or gone meanwhile.
    void ask()
    {
        if (!started || asking)
            return;
        asking = true;
        std::weak_ptr<State> weak = weak_from_this();
        blocking.spawn([weak, &broker = broker, &main = main] {
            auto outcome = broker.current_position(main);
            (void)main.post([weak, outcome = std::move(outcome)] {
                auto s = weak.lock();
                if (!s)
                    return;
                s->asking = false;
                if (!s->started)
                    return;
                if (outcome)
                    s->sink.update(*outcome);
                else
                    s->sink.failed(outcome.error());
            });
        });
    }

    static gboolean tick(gpointer self)
    {
        static_cast<State*>(self)->ask();
        return G_SOURCE_CONTINUE;
    }
};

GeolocationFeed::GeolocationFeed(LocationBroker& broker, BlockingPool& blocking, MainThreadDoor& main,
                                 GeolocationSink sink, std::chrono::milliseconds period)
    : m_state(std::make_shared<State>(broker, blocking, main, std::move(sink), period))
{
}

GeolocationFeed::~GeolocationFeed()
{
    stop();
}

bool GeolocationFeed::started() const
{
    return m_state->started;
}

void GeolocationFeed::start()
{
    State& s = *m_state;
    if (s.started)
        return;
    s.started = true;
    s.ask();
    // The timer points at the state, which outlives it: stop() removes it first.
    s.timer = g_timeout_add(static_cast<guint>(s.period.count()), &State::tick, &s);
}

void GeolocationFeed::stop()
{
    State& s = *m_state;
    s.started = false;
    if (s.timer)
        g_source_remove(s.timer);
    s.timer = 0;
}

} // namespace qb::position
