// The one trim: ASCII white space by default (VT and FF too, as isspace), or the set given.
#include <gtest/gtest.h>

#include "text/trim.hpp"

namespace qb::text {
namespace {

struct TrimCase {
    const char* name;
    std::string_view input;
    std::string_view blanks;
    std::string_view want;
};

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesTheSetFromBothEndsOnly)
{
    EXPECT_EQ(trim(GetParam().input, GetParam().blanks), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    ::testing::Values(TrimCase{"every_ascii_space", " \t\r\n\v\fa b\f\v\n\r\t ", kAsciiSpace, "a b"},
                      TrimCase{"inner_blanks_kept", "a \t\nb", kAsciiSpace, "a \t\nb"},
                      TrimCase{"only_blanks", " \r\n\v", kAsciiSpace, ""},
                      TrimCase{"empty", "", kAsciiSpace, ""},
                      TrimCase{"no_break_space_is_not_ascii", "\xc2\xa0x\xc2\xa0", kAsciiSpace, "\xc2\xa0x\xc2\xa0"},
                      TrimCase{"header_blanks_leave_line_ends", " \tv\r\n", kSpaceAndTab, "v\r\n"},
                      TrimCase{"script_set_leaves_form_feed", "\fstep \n", " \t\r\n", "\fstep"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qb::text
