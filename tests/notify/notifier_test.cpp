// The notifier against a notification service on a private session bus that the test
// starts, and against buses with no service or no bus at all.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "notify/notifier.hpp"
#include "private_bus.hpp"

namespace qb::notify {
namespace {

using namespace std::chrono_literals;
using testing::FakeNotificationService;
using testing::PrivateBus;
using testing::ServiceBehaviour;

// Each test gets a bus of its own with no service on it until the test starts one. A bus that did
// not start fails in SetUp, and the test body is then skipped.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << bus.error(); }
    PrivateBus bus;
};

TEST_F(NotifierTest, NotificationArrivesWithTitleAndBody)
{
    FakeNotificationService service(bus.address(), {"body"});
    // The service takes its name on another thread, so a call made before ready() returns could
    // find no service.
    ASSERT_TRUE(service.ready());
    Notifier notifier(bus.address());

    EXPECT_EQ(notifier.permission_state(), PermissionState::Granted);
    auto asked = notifier.request_permission();
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(to_text(*asked), "granted");

    auto id = notifier.notify({"CRITICAL", "Flood Sensor Triggered! Instantly closing the valve.", false});
    ASSERT_TRUE(id) << id.error();
    // The notification specification keeps 0 out of the valid ids.
    EXPECT_GT(*id, 0u);
    auto got = service.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].app_name, "Quaybright");
    EXPECT_EQ(got[0].summary, "CRITICAL");
    EXPECT_EQ(got[0].body, "Flood Sensor Triggered! Instantly closing the valve.");
    // Zero asks for a new notification instead of replacing an earlier one.
    EXPECT_EQ(got[0].replaces_id, 0u);
    // Minus one leaves the display time to the service.
    EXPECT_EQ(got[0].expire_timeout, -1);
    EXPECT_FALSE(got[0].bool_hints.contains("suppress-sound"));
}

TEST_F(NotifierTest, SilentNotificationAsksForNoSound)
{
    FakeNotificationService service(bus.address(), {"body", "sound"});
    ASSERT_TRUE(service.ready());
    Notifier notifier(bus.address());
    ASSERT_TRUE(notifier.notify({"Low Battery", "Gateway battery is low (12%).", true}));
    auto got = service.received();
    ASSERT_EQ(got.size(), 1u);
    // at() throws when the hint is missing, so an absent hint fails the test just as a false one
    // does.
    EXPECT_TRUE(got[0].bool_hints.at("suppress-sound"));
}

// The same body goes to two services that differ only in the body-markup capability. With it, the
// three special characters become entities; without it, the text must arrive untouched, or the
// user would read the entities.
TEST_F(NotifierTest, BodyIsEscapedOnlyForServicesThatReadMarkup)
{
    struct Case {
        std::vector<std::string> caps;
        std::string want;
    };
    const std::string body = "Bilge <2> & galley";
    for (const auto& c : {Case{{"body", "body-markup"}, "Bilge &lt;2&gt; &amp; galley"},
                          Case{{"body"}, "Bilge <2> & galley"}}) {
        // A new bus for each case keeps the services apart: neither can find the name taken, and
        // each notifier meets only its own service.
        PrivateBus own;
        ASSERT_FALSE(own.address().empty()) << own.error();
        FakeNotificationService service(own.address(), c.caps);
        ASSERT_TRUE(service.ready());
        Notifier notifier(own.address());
        ASSERT_TRUE(notifier.notify({"Leak", body, false}));
        auto got = service.received();
        ASSERT_EQ(got.size(), 1u);
        // The printed number tells the cases apart: 2 for the markup service, 1 for the plain one.
        EXPECT_EQ(got[0].body, c.want) << c.caps.size();
    }
}

// The bus is reachable but the name has no owner. Asking for the state gives Denied, while the two
// calls that need the service return the error.
TEST_F(NotifierTest, NoServiceGivesTheSentenceEverywhere)
{
    Notifier notifier(bus.address());
    EXPECT_EQ(notifier.permission_state(), PermissionState::Denied);
    auto asked = notifier.request_permission();
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), kNoServiceText);
    auto sent = notifier.notify({"Test Alert", "This is a test of the Quaybright alert system.", false});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kNoServiceText);
}

// One notifier is used for both calls, so a failed first attempt must not be remembered as a
// lasting absence.
TEST_F(NotifierTest, ServiceThatStartsLaterIsFound)
{
    Notifier notifier(bus.address());
    ASSERT_FALSE(notifier.notify({"A", "before", false}));
    FakeNotificationService service(bus.address(), {"body"});
    ASSERT_TRUE(service.ready());
    auto sent = notifier.notify({"A", "after", false});
    ASSERT_TRUE(sent) << sent.error();
    // One entry, not two: the refused notification is not kept and sent later.
    ASSERT_EQ(service.received().size(), 1u);
    EXPECT_EQ(service.received()[0].body, "after");
}

TEST_F(NotifierTest, ServiceThatNeverAnswersTimesOut)
{
    // This service still answers GetCapabilities and records Notify, but holds back the reply, so
    // the wait ends only through the notifier's 300ms limit.
    FakeNotificationService service(bus.address(), {"body"}, ServiceBehaviour::NeverAnswer);
    ASSERT_TRUE(service.ready());
    Notifier notifier(bus.address(), 300ms);
    const auto start = std::chrono::steady_clock::now();
    auto sent = notifier.notify({"A", "b", false});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kNoAnswerText);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s); // the bus's own 25 s limit would take longer
}

TEST_F(NotifierTest, EmptyTitleIsRefusedBeforeTheBus)
{
    FakeNotificationService service(bus.address(), {"body"});
    ASSERT_TRUE(service.ready());
    Notifier notifier(bus.address());
    auto sent = notifier.notify({"", "body only", false});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kNoTitleText);
    // The service is ready and would have recorded the call, so an empty list shows that nothing
    // was sent.
    EXPECT_TRUE(service.received().empty());
}

// Constructing a notifier with an unreachable address must succeed; the failure shows at first
// use, with a different sentence from that of a bus without a service.
TEST(NotifierNoBus, MissingBusGivesTheSentence)
{
    Notifier notifier("unix:path=/nonexistent/qb-no-bus");
    EXPECT_EQ(notifier.permission_state(), PermissionState::Denied);
    auto sent = notifier.notify({"A", "b", false});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kNoBusText);
}

TEST(NotifierNoBus, BusThatGoesAwayGivesTheSentence)
{
    // The connection made for the first alert is closed under the notifier; the next alert
    // must be refused with a sentence, not crash on the dead connection.
    auto bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << bus->error();
    Notifier notifier(bus->address());
    {
        // The inner scope ends the service while the bus is still running, so its own shutdown is
        // not part of what is tested.
        FakeNotificationService service(bus->address(), {"body"});
        ASSERT_TRUE(service.ready());
        ASSERT_TRUE(notifier.notify({"A", "first", false}));
    }
    // The bus destructor waits for the daemon to exit, so the connection's other end is gone
    // before the next alert.
    bus.reset();
    auto sent = notifier.notify({"A", "no bus", false});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), kNoBusText);
}

} // namespace
} // namespace qb::notify
