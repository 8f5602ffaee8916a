#pragma once
// The door from any thread to the main thread: the GTK main loop in the application, the
// tool's own loop in qb-invoke, a queue the test drains in tests. Late answers and events
// that must reach the page, and work that only the main thread may do, go through it.
#include <functional>

#include "core/result.hpp"

namespace qb {

class MainThreadDoor {
public:
    virtual ~MainThreadDoor() = default;

    // Any thread. Queues `work` to run on the main thread after everything posted before
    // it. A door whose loop has ended refuses with a sentence saying why; the work is then
    // dropped without running.
    virtual Result<void> post(std::function<void()> work) = 0;

    virtual bool on_main_thread() const = 0;
};

} // namespace qb
