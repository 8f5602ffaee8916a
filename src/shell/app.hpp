#pragma once
#include "core/main_door.hpp"

namespace qb::shell {

// The process's door to the GTK main thread, made by the main thread at start-up. It is
// never destroyed: runtime threads may still post while the process ends.
MainDoor& main_door();

// Builds the application, opens its window and runs the event loop; returns the process's
// exit status when the application ends.
int run(int argc, char** argv);

} // namespace qb::shell
