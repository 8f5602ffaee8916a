#pragma once
// The one table of native commands the page may invoke. A row names the command, says
// whether it runs at once on the calling (UI) thread or as a task on the runtime, lists
// its argument keys in order, and points at its body. Decoding happens here, the same
// way for every command, before any body runs.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/events.hpp"
#include "core/json.hpp"
#include "core/main_thread.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace qb {

enum class Kind { Sync, Async };
enum class ArgType { Text, U16, U64, Bool, TextList, Map };
enum class Presence { Required, Optional };
// Where an asynchronous body runs. A body that is nothing but blocking socket work runs on
// the blocking pool, so a slow peer never holds one of the runtime's few workers.
enum class RunsOn { Runtime, BlockingPool };

struct ArgSpec {
    std::string_view key;
    ArgType type;
    Presence presence = Presence::Required;
};

using ArgValue = std::variant<std::monostate, std::string, std::uint16_t, std::uint64_t, bool,
                              std::vector<std::string>, std::map<std::string, std::string>>;

// Decoded arguments, by key. An optional key that was missing or null holds nothing.
class Args {
public:
    void set(std::string_view key, ArgValue v) { m_values[std::string(key)] = std::move(v); }

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    std::uint16_t u16(std::string_view key) const { return get<std::uint16_t>(key); }
    std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    const std::vector<std::string>& text_list(std::string_view key) const
    {
        return get<std::vector<std::string>>(key);
    }
    const std::map<std::string, std::string>& map(std::string_view key) const
    {
        return get<std::map<std::string, std::string>>(key);
    }

    template <typename T>
    std::optional<T> opt(std::string_view key) const
    {
        auto it = m_values.find(std::string(key));
        if (it == m_values.end() || std::holds_alternative<std::monostate>(it->second))
            return std::nullopt;
        return std::get<T>(it->second);
    }

private:
    template <typename T>
    const T& get(std::string_view key) const
    {
        // A body asking for a key its row does not declare is a programming error.
        return std::get<T>(m_values.at(std::string(key)));
    }
    std::map<std::string, ArgValue, std::less<>> m_values;
};

// What a command body may reach besides its arguments. Shared state a body needs (the
// registries in commands/native_state.hpp) is handed to its row, not reached from here.
struct CommandContext {
    EventSink& events;
    TaskRuntime& runtime;
    BlockingPool& blocking;
    MainThreadDoor& main;

    // Any thread: runs `work` on the main thread after what was posted before it. A refusal
    // (the main loop has ended) is the caller's to answer.
    Result<void> post(std::function<void()> work) const { return main.post(std::move(work)); }
};

using Reply = std::function<void(Result<json>)>;
using Body = std::function<Result<json>(const Args&, CommandContext&)>;

struct Command {
    std::string_view name;
    Kind kind;
    std::vector<ArgSpec> args;
    Body body;
    RunsOn runs_on = RunsOn::Runtime; // asynchronous rows only
};

// Decodes one argument object against a row's key list. The error names the command and
// the key.
Result<Args> decode_args(const Command& cmd, const json& args);

class CommandTable {
public:
    // Two rows with one name are a programming error: the constructor throws
    // std::invalid_argument naming the command, so the fault shows at start-up.
    CommandTable(std::vector<Command> rows, CommandContext ctx);

    // Answers false for a name that is not in the table (exact, case-sensitive match);
    // the caller then rejects the call as an unknown command. Otherwise the reply is
    // called exactly once: before this returns for synchronous commands and for decoding
    // failures, from a runtime worker (or a blocking-pool thread, for rows that run there)
    // for asynchronous ones.
    bool dispatch(std::string_view name, const json& args, Reply reply);

    const Command* find(std::string_view name) const;
    std::span<const Command> rows() const { return m_rows; }

private:
    std::vector<Command> m_rows;
    CommandContext m_ctx;
};

std::string unknown_command_error(std::string_view name);

} // namespace qb
