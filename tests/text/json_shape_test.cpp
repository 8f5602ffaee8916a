#include <gtest/gtest.h>

#include "text/json_shape.hpp"

namespace qb::text {
namespace {

std::string object_of(std::size_t keys)
{
    std::string s = "{";
    for (std::size_t i = 0; i < keys; ++i)
        s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return s + "}";
}

TEST(JsonShape, DepthAndKeyCountAreMeasuredOutsideStrings)
{
    using P = std::optional<JsonShapeProblem>;
    const JsonBounds bounds{.max_depth = 3, .max_keys = 4};
    struct Case {
        std::string name, text;
        P want;
    } cases[] = {
        {"three levels", "[{\"a\":[1]}]", std::nullopt},
        {"four levels", "[[[[]]]]", JsonShapeProblem::TooDeep},
        {"closing brackets bring the depth down", "[[[]]],[[[]]],[[[]]]", std::nullopt},
        {"brackets in strings do not count", "[\"[[[[{{{{\"]", std::nullopt},
        {"an escaped quote does not end the string", "[\"\\\"[[[[\"]", std::nullopt},
        {"four keys across objects", "{\"a\":{\"b\":1,\"c\":2},\"d\":3}", std::nullopt},
        {"five keys across objects", "[{\"a\":1,\"b\":2},{\"c\":3,\"d\":4,\"e\":5}]", JsonShapeProblem::TooManyKeys},
        {"colons in strings are not keys", "{\"a\":\"1:2:3:4:5:6\"}", std::nullopt},
        {"a stray closer does not go below zero", "]]]][[[[", JsonShapeProblem::TooDeep},
        {"deep text is refused before its keys are counted", std::string(100000, '[') + object_of(100),
         JsonShapeProblem::TooDeep},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_shape_problem(c.text, bounds), c.want) << c.name;

    EXPECT_EQ(json_shape_problem(object_of(200000), {.max_depth = 64, .max_keys = 10000}),
              JsonShapeProblem::TooManyKeys);
    EXPECT_EQ(json_shape_problem(object_of(10000), {.max_depth = 64, .max_keys = 10000}), std::nullopt);
}

} // namespace
} // namespace qb::text
