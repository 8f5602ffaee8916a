/*
 * Finds a command by name, turns its JSON arguments into typed values and runs its body so that a
 * reply comes back. Control goes through dispatch: find, then decode_args against the row's key
 * list, then run_body, either at once or inside a spawned task. No body runs unless all its
 * arguments decoded. The rows do not change after the constructor has checked them, so tasks keep
 * plain pointers into the table, which must therefore outlive them.
 */
#include "core/command_table.hpp"

#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

namespace qb {

namespace {

// Completes the "expected ..." sentence in decode_args, so each phrase has to agree with what
// decode_one accepts for that type.
std::string_view type_name(ArgType t)
{
    switch (t) {
    case ArgType::Text: return "a string";
    case ArgType::U16: return "an integer from 0 to 65535";
    case ArgType::U64: return "a non-negative integer";
    case ArgType::Bool: return "a boolean";
    case ArgType::TextList: return "a list of strings";
    case ArgType::Map: return "an object of string values";
    }
    return "a value";
}

// Only JSON integers count as numbers here: 1.5 or "1" is the wrong type.
std::optional<std::uint64_t> as_unsigned(const json& v)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    // A non-negative number may also be stored as signed, for example when the JSON was built from
    // a C++ int. Such a 5 is accepted, while -1 gives nothing.
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i >= 0)
            return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

// Gives nothing when the value does not fit the type; decode_args then words the error. No value
// is converted from another type.
std::optional<ArgValue> decode_one(ArgType type, const json& v)
{
    switch (type) {
    case ArgType::Text:
        if (v.is_string())
            return ArgValue(v.get<std::string>());
        return std::nullopt;
    case ArgType::U16: {
        auto n = as_unsigned(v);
        // The range is checked before the narrowing cast; otherwise 65536 would wrap to 0 and pass
        // as valid.
        if (n && *n <= 65535)
            return ArgValue(static_cast<std::uint16_t>(*n));
        return std::nullopt;
    }
    case ArgType::U64: {
        auto n = as_unsigned(v);
        if (n)
            return ArgValue(*n);
        return std::nullopt;
    }
    case ArgType::Bool:
        if (v.is_boolean())
            return ArgValue(v.get<bool>());
        return std::nullopt;
    case ArgType::TextList: {
        if (!v.is_array())
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& item : v) {
            // One item of the wrong type rejects the whole list. An empty array is accepted and
            // gives an empty list.
            if (!item.is_string())
                return std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return ArgValue(std::move(out));
    }
    case ArgType::Map: {
        if (!v.is_object())
            return std::nullopt;
        std::map<std::string, std::string> out;
        for (const auto& [k, item] : v.items()) {
            if (!item.is_string())
                return std::nullopt;
            out[k] = item.get<std::string>();
        }
        return ArgValue(std::move(out));
    }
    }
    return std::nullopt;
}

// Runs a body so that nothing it throws escapes to the thread it runs on (a runtime worker
// or a blocking-pool thread has nobody to catch it, and the process would end): a throw
// becomes the command's sentence, and the page's promise is still answered.
Result<json> run_body(const Command& cmd, const Args& args, CommandContext& ctx)
{
    // std::bad_alloc derives from std::exception, so its handler has to come first. A body that
    // reads an undeclared key, or one with the wrong type, also ends up here, as a "failed"
    // answer.
    try {
        return cmd.body(args, ctx);
    } catch (const std::bad_alloc&) {
        return fail(std::string(cmd.name) + " ran out of memory; nothing more was done.");
    } catch (const std::exception& e) {
        return fail(std::string(cmd.name) + " failed: " + e.what());
    } catch (...) {
        return fail(std::string(cmd.name) + " failed.");
    }
}

} // namespace

// Walks the row's specs, not the object it was given, so unknown keys are ignored and the first
// bad key in row order decides the error. Null arguments count as an empty object, which suits
// rows without required keys.
Result<Args> decode_args(const Command& cmd, const json& args)
{
    if (!args.is_null() && !args.is_object())
        return fail("invalid args for command " + std::string(cmd.name) +
                    ": expected an object of arguments");
    Args out;
    for (const auto& arg : cmd.args) {
        const json* v = nullptr;
        if (args.is_object()) {
            auto it = args.find(arg.key);
            if (it != args.end())
                v = &*it;
        }
        if (!v || v->is_null()) {
            // The key is stored holding nothing, which opt() reads as nullopt. A null for a
            // required key is reported as missing, not as a wrong type.
            if (arg.presence == Presence::Optional) {
                out.set(arg.key, std::monostate{});
                continue;
            }
            return fail("invalid args `" + std::string(arg.key) + "` for command `" +
                        std::string(cmd.name) + "`: command " + std::string(cmd.name) +
                        " missing required key " + std::string(arg.key));
        }
        auto decoded = decode_one(arg.type, *v);
        if (!decoded)
            return fail("invalid args `" + std::string(arg.key) + "` for command `" +
                        std::string(cmd.name) + "`: expected " + std::string(type_name(arg.type)));
        out.set(arg.key, std::move(*decoded));
    }
    return out;
}

std::string unknown_command_error(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

CommandTable::CommandTable(std::vector<Command> rows, CommandContext ctx)
    : m_rows(std::move(rows))
    , m_ctx(ctx)
{
    std::set<std::string_view> names;
    for (const auto& row : m_rows)
        if (!names.insert(row.name).second)
            throw std::invalid_argument("the command table has two rows named " + std::string(row.name));
}

const Command* CommandTable::find(std::string_view name) const
{
    for (const auto& row : m_rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

bool CommandTable::dispatch(std::string_view name, const json& args, Reply reply)
{
    const Command* cmd = find(name);
    if (!cmd)
        return false;
    // From here on the return value is true, which says only that the name was found. A decoding
    // failure reaches the caller through the reply.
    auto decoded = decode_args(*cmd, args);
    if (!decoded) {
        reply(std::unexpected(std::move(decoded.error())));
        return true;
    }
    if (cmd->kind == Kind::Sync) {
        reply(run_body(*cmd, *decoded, m_ctx));
        return true;
    }
    // The task owns its arguments and reply; nothing keeps a handle on it, so a started
    // command always runs to its answer.
    auto decoded_args = std::make_shared<Args>(std::move(*decoded));
    // The context is copied, but its members are references, so the objects behind them must still
    // exist when the task runs. The lambda is mutable because run_body takes the context by
    // non-const reference.
    auto task = [cmd, decoded_args, reply = std::move(reply), ctx = m_ctx]() mutable {
        reply(run_body(*cmd, *decoded_args, ctx));
    };
    if (cmd->runs_on == RunsOn::BlockingPool)
        m_ctx.blocking.spawn(std::move(task));
    else
        m_ctx.runtime.spawn(std::move(task));
    return true;
}

} // namespace qb
