// The header-block reader and body collector every HTTP door reads its answers with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/curl.hpp"

namespace qb::net {
namespace {

HeaderBlockReader read(const std::vector<std::string>& lines)
{
    HeaderBlockReader r;
    for (const auto& line : lines)
        r.on_line(line);
    return r;
}

TEST(HeaderBlockReader, KeepsOnlyTheFinalBlock)
{
    struct Case {
        const char* why;
        std::vector<std::string> lines;
        int status;
        bool head_done;
        std::vector<std::string> kept;
        std::optional<std::string> content_type;
    };
    const Case cases[] = {
        {"an interim answer's headers are not the answer's",
         {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "X-Id: 7\r\n",
          "Content-Type: text/plain; charset=latin1\r\n", "\r\n"},
         201, true, {"X-Id: 7", "Content-Type: text/plain; charset=latin1"}, "text/plain; charset=latin1"},
        {"the blank line after a 1xx block does not end the head",
         {"HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n", "\r\n"}, 103, false, {"Link: </a>"}, std::nullopt},
        {"bare LF line ends; the first Content-Type counts even when it is not visible ASCII",
         {"HTTP/1.0 200 OK\n", "content-type: text/html;charset=\xC3\xA9\n", "Content-Type: text/plain\n", "\n"},
         200, true, {"content-type: text/html;charset=\xC3\xA9", "Content-Type: text/plain"}, std::nullopt},
        {"a folded line is kept as sent but never read as a Content-Type",
         {"HTTP/1.1 200 OK\r\n", " Content-Type: text/plain\r\n", "Content-Type :x\r\n", "\r\n"}, 200, true,
         {" Content-Type: text/plain", "Content-Type :x"}, std::nullopt},
        {"the transfer stopped inside the head", {"HTTP/1.1 200 OK\r\n", "X-A: 1\r\n"}, 200, false, {"X-A: 1"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto r = read(c.lines);
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(r.head_done(), c.head_done);
        EXPECT_EQ(r.lines(), c.kept);
        EXPECT_EQ(r.content_type(), c.content_type);
    }
}

TEST(HeaderBlockReader, SplitsAFieldAtItsFirstColon)
{
    auto f = split_field("Location:\t http://a/b:c \t");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "Location");
    EXPECT_EQ(f->value, "http://a/b:c");
    EXPECT_FALSE(split_field("no colon here"));
}

TEST(BodyCollector, AbortsABodyPastItsLimit)
{
    BodyCollector c{.limit = 5};
    char data[] = "abcdef";
    EXPECT_EQ(BodyCollector::on_curl_body(data, 1, 3, &c), 3u);
    EXPECT_EQ(BodyCollector::on_curl_body(data, 1, 2, &c), 2u); // exactly the limit
    EXPECT_FALSE(c.too_large);
    EXPECT_EQ(BodyCollector::on_curl_body(data, 1, 1, &c), 0u); // libcurl aborts on a short count
    EXPECT_TRUE(c.too_large);
    EXPECT_EQ(c.body, "abcab");
}

} // namespace
} // namespace qb::net
