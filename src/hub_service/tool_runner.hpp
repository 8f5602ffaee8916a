#pragma once
// Runs the system tools the hub service is managed with. A tool is named by its absolute
// path and handed its arguments as a list: nothing is looked up on PATH and no shell ever
// parses a command line (the administrator script is the one text a shell sees, inside
// osascript). The tool reads /dev/null; its standard output, standard error and exit
// status come back whole.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qb::hub_service {

struct ToolOutput {
    // The exit status, or 128 + the signal number for a tool killed by a signal.
    int exit_status = 0;
    std::string out;
    std::string err;

    bool succeeded() const { return exit_status == 0; }
};

class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // Starts argv[0] with the arguments that follow and waits for it to end. Fails with the
    // system's description when the tool cannot be started.
    virtual Result<ToolOutput> run(const std::vector<std::string>& argv) = 0;
};

// posix_spawn with pipes for the two outputs.
class SpawnToolRunner final : public ToolRunner {
public:
    Result<ToolOutput> run(const std::vector<std::string>& argv) override;
};

} // namespace qb::hub_service
