// The descriptor owner closes what it holds exactly once: when it goes, when it is given
// another, when it is moved over; never what it gave up or what was moved out of it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/fd.hpp"

namespace qb {
namespace {

bool is_open(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int open_null()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(Fd, ClosesWhenItGoesOrIsGivenAnother)
{
    const int a = open_null();
    const int b = open_null();
    {
        Fd fd(a);
        fd.reset(b);
        EXPECT_FALSE(is_open(a));
        EXPECT_TRUE(is_open(b));
    }
    EXPECT_FALSE(is_open(b));
}

TEST(Fd, AMoveHandsTheDescriptorOverAndClosesTheOneOverwritten)
{
    const int a = open_null();
    const int b = open_null();
    Fd first(a);
    Fd second(b);
    second = std::move(first);
    EXPECT_FALSE(is_open(b));
    EXPECT_EQ(second.get(), a);
    EXPECT_FALSE(first.valid());
    Fd third(std::move(second));
    EXPECT_EQ(third.get(), a);
    EXPECT_EQ(second.get(), -1);
    third = std::move(third);
    EXPECT_TRUE(is_open(a));
}

TEST(Fd, ReleaseGivesUpAndCloseReports)
{
    const int a = open_null();
    int kept = -1;
    {
        Fd fd(a);
        kept = fd.release();
        EXPECT_FALSE(fd.valid());
    }
    EXPECT_TRUE(is_open(kept));
    Fd fd(kept);
    EXPECT_EQ(fd.close(), 0);
    EXPECT_FALSE(is_open(kept));
    EXPECT_EQ(fd.close(), 0); // nothing held any more
}

} // namespace
} // namespace qb
