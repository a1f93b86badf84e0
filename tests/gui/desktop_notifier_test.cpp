// The notifier over the session bus against a private bus of the test's own: with a service
// that records the calls, with none, with one that refuses, and with no bus at all.
#include "platform/qt/dbus_notifier.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/gui/gui_wait.h"
#include "tests/support/notification_server.h"

namespace {
using namespace std::chrono_literals;

Notification sample(NotificationUrgency urgency, std::int32_t expire_ms) {
    return {"Barometr", "vt310", "Burza", "Przyrząd nr 12345678", urgency, "vt310", expire_ms};
}

TEST(DesktopNotifier, TheServiceGetsEachFieldAndACriticalOneNeverExpires) {
    NotificationServer server;
    ASSERT_EQ(server.error(), "");
    int unavailable = 0;
    DbusNotifier notifier([&](const std::string&) { ++unavailable; }, server.address());
    notifier.notify(sample(NotificationUrgency::CRITICAL, 5000));
    notifier.notify(sample(NotificationUrgency::NORMAL, 5000));
    notifier.notify(sample(NotificationUrgency::LOW, -1));
    ASSERT_TRUE(serve_until([&] { return server.calls().size() == 3 && notifier.calls_in_flight() == 0; }));
    const auto calls = server.calls();
    EXPECT_EQ(calls[0].app_name, "Barometr");
    EXPECT_EQ(calls[0].icon, "vt310");
    EXPECT_EQ(calls[0].summary, "Burza");
    EXPECT_EQ(calls[0].body, "Przyrząd nr 12345678");
    EXPECT_EQ(calls[0].desktop_entry, "vt310");
    EXPECT_TRUE(calls[0].actions.empty());
    const struct { int urgency; std::int32_t expire; } expected[] = {{2, 0}, {1, 5000}, {0, -1}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].urgency, expected[i].urgency) << i;
        EXPECT_EQ(calls[i].expire_ms, expected[i].expire) << i;
    }
    EXPECT_EQ(unavailable, 0);
}

// Whatever is missing, the call returns at once, the program hears of it once, and the
// notifier keeps working for the next service.
TEST(DesktopNotifier, WithoutAServiceItIsToldOnceAndNothingWaits) {
    const struct { const char* name; NotificationServer::Service service; bool bus; } cases[] = {
        {"no owner of the name", NotificationServer::Service::NONE, true},
        {"a service that refuses", NotificationServer::Service::FAILING, true},
        {"no bus at all", NotificationServer::Service::NONE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationServer server(c.service);
        ASSERT_EQ(server.error(), "");
        const std::string address = c.bus ? server.address() : "unix:path=/nonexistent/vt310-test-bus";
        std::vector<std::string> told;
        DbusNotifier notifier([&](const std::string& why) { told.push_back(why); }, address);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3; ++i) notifier.notify(sample(NotificationUrgency::CRITICAL, -1));
        EXPECT_LT(timer.elapsed(), 2000);
        ASSERT_TRUE(serve_until([&] { return notifier.calls_in_flight() == 0; }));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0], "");
        EXPECT_TRUE(server.calls().empty());
    }
}

}  // namespace
