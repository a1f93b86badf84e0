// The main window's part of an alarm: a notification on the desktop's service when one is
// raised or raised higher (critical for the critical level), and the alarm line beside the
// instrument's status line while it is in force. The events are handed to the station as its
// watcher hands them.
#include <gtest/gtest.h>

#include <QLabel>

#include "platform/qt/dbus_notifier.h"
#include "state/messages.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/support/notification_server.h"
#include "weather/alarm_texts.h"

namespace {

class MainWindowAlarmsTest : public MainWindowFixture {};

TEST_F(MainWindowAlarmsTest, AStormIsNotifiedAtEachLevelAndShownUntilItEnds) {
    NotificationServer server;
    ASSERT_EQ(server.error(), "");
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    window->set_notifier(std::make_unique<DbusNotifier>(nullptr, server.address()));
    ASSERT_TRUE(serve_until([&] { return label(ITEM_STATUS) == "Pomiar --> OK"; }));

    AlarmEpisode storm{12345678, AlarmKind::STORM, AlarmLevel::WARNING, 29000000, std::nullopt, -31};
    station.tell_alarm({AlarmEvent::Change::ONSET, storm});
    storm.level = AlarmLevel::CRITICAL;
    storm.figure = -64;
    station.tell_alarm({AlarmEvent::Change::RAISED, storm});
    ASSERT_TRUE(serve_until([&] { return server.calls().size() == 2; }));

    const auto calls = server.calls();
    EXPECT_EQ(calls[0].urgency, 1);
    EXPECT_EQ(calls[1].urgency, 2);
    EXPECT_EQ(calls[1].expire_ms, 0);
    EXPECT_EQ(calls[1].summary, alarm_summary(storm, "."));
    EXPECT_EQ(calls[1].body, alarm_body(storm, "."));
    EXPECT_EQ(calls[1].app_name, "Vorazare VT-310");
    EXPECT_EQ(calls[1].icon, "vt310");
    EXPECT_EQ(calls[1].desktop_entry, "vt310");
    // The line shows the episode at its level now, once; the status line is the instrument's.
    EXPECT_EQ(label(ITEM_ALARM_LINE), QString::fromStdString(alarm_summary(storm, ".")));
    EXPECT_FALSE(label(ITEM_ALARM_LINE).contains("; "));
    EXPECT_EQ(label(ITEM_STATUS), "Pomiar --> OK");

    // A second alarm beside it, then the storm's end: the line keeps only what is in force.
    const AlarmEpisode stopped{12345678, AlarmKind::DATA_STOPPED, AlarmLevel::WARNING, 29000100, std::nullopt, 10};
    station.tell_alarm({AlarmEvent::Change::ONSET, stopped});
    storm.end = 29000300;
    station.tell_alarm({AlarmEvent::Change::ENDED, storm});
    EXPECT_EQ(label(ITEM_ALARM_LINE), QString::fromStdString(alarm_summary(stopped, ".")));
    station.tell_alarm({AlarmEvent::Change::ENDED, stopped});
    EXPECT_EQ(label(ITEM_ALARM_LINE), "");
    EXPECT_EQ(label(ITEM_STATUS), "Pomiar --> OK");
    // The ends were told nowhere: the next call after data stopped's onset is a new alarm's
    // (one connection keeps its calls in order).
    const AlarmEpisode low{12345678, AlarmKind::LOW, AlarmLevel::WARNING, 29000400, std::nullopt, 9800};
    station.tell_alarm({AlarmEvent::Change::ONSET, low});
    ASSERT_TRUE(serve_until([&] { return server.calls().size() >= 4; }));
    ASSERT_EQ(server.calls().size(), 4u);
    EXPECT_EQ(server.calls()[2].summary, alarm_summary(stopped, "."));
    EXPECT_EQ(server.calls()[3].summary, alarm_summary(low, "."));
}

}  // namespace
