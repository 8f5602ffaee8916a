#pragma once
// qb-invoke --serve: the bridge's protocol over pipes, so one process can start a
// listener, feed it and stop it. Each input line is one call
//   {"id": any JSON value, "cmd": "name", "args": {…}}          ("args" may be left out)
// and each answer one output line, in the order the calls finish:
//   {"id": …, "ok": result}   or   {"id": …, "err": "the command's sentence"}
// Events the native side emits meanwhile are lines {"event": …, "payload": …}. A line that
// is not such a call is answered with an "err" line (with its id when it had one) and
// serving goes on; blank lines are skipped. At the end of the input the calls still
// running are answered, then serving ends.
#include <functional>
#include <string>

#include "core/command_table.hpp"

namespace qb::invoke {

// Writes one whole line; called from any thread, one call at a time.
using PrintLine = std::function<void(const std::string&)>;

// Reads calls from `in_fd` until its end, dispatching each through `table` on this thread,
// which must be the one that runs GLib's default main context (the main door's).
void serve(int in_fd, CommandTable& table, MainThreadDoor& door, const PrintLine& print);

// The line for one answer.
std::string answer_line(const json& id, const Result<json>& result);

} // namespace qb::invoke
