#pragma once
// Errors as values: a fallible operation answers its value or one sentence written
// for the user. The sentence travels unchanged to the page's rejected promise.
#include <expected>
#include <string>
#include <utility>

namespace qb {

template <typename T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string sentence)
{
    return std::unexpected<std::string>(std::move(sentence));
}

} // namespace qb

// Unwraps a Result or returns its sentence from the enclosing function (GNU statement
// expression, as GCC and Clang both accept).
#define QB_TRY(expr)                                                        \
    ({                                                                      \
        auto _qb_r = (expr);                                                \
        if (!_qb_r)                                                         \
            return std::unexpected<std::string>(std::move(_qb_r.error()));  \
        std::move(*_qb_r);                                                  \
    })
