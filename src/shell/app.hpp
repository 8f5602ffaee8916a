#pragma once

namespace qb::shell {

// Builds the application, opens its window and runs the event loop; returns the process's
// exit status when the application ends.
int run(int argc, char** argv);

} // namespace qb::shell
