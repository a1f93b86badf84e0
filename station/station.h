#pragma once
// The station: what every program that owns the instrument's port runs, whatever it shows.
// It owns the communication thread with what runs beside it (the log writer, the archive
// writer), back-fill of the archive from the instrument's memory, the publishing service's
// following of the instrument, the archive's reporter and the end of the run. A front-end
// (the desktop program's main window, vt310d's logger) hands it the messages posted to its
// window and subscribes to what it tells: each cycle's record, an identification, a loss.
// A new consumer of the reading is one more subscriber.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "link/communication_thread.h"
#include "memory/backfill_driver.h"
#include "platform/window.h"
#include "state/app_state.h"
#include "state/reading.h"
#include "station/alarm_watcher.h"
#include "weather/alarm_settings.h"

struct StationOptions {
    // The archive writer beside the link, and back-fill. Without a place for the archive a
    // program goes on without both.
    bool archive = true;
    // Who hears the archive's problems (see install_archive_reporter); called on the
    // archive's thread. Empty: one line on stderr.
    ArchiveReporter archive_problem;
    // The publishing service could not start (why, for the user); on the front-end's thread.
    // The station goes on without it, and tries again at the next identification.
    std::function<void(const std::string& why)> publishing_failed;
    // One more observer beside the link, on the communication thread (vt310d's watchdog
    // notes each cycle's end there); it gets every record before the others do.
    MakeCycleObserver beside_the_link;
    // The alarms judged by the watcher; off: no watcher runs. With the archive off, the
    // watcher judges data stopped (and what the live minutes show) alone.
    bool alarms = true;
    AlarmSettings alarm_settings;
    // The watcher's clock (UTC milliseconds); empty: the computer's. Tests move it on.
    std::function<std::int64_t()> alarm_clock;
};

class Station {
public:
    explicit Station(AppState& state);
    ~Station();  // ends the run, unless end() did
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The front-end's window, which the link and back-fill post to: the front-end hands each
    // message it gets there to message(). With `archive`, back-fill's driver is made for it.
    // The subscriptions of a front-end attached before are dropped.
    void attach(WindowHandle front_end, bool archive = true);

    // Subscriptions, each called on the front-end's thread from message(), in the order
    // subscribed. A record: every poll cycle's and every failed connection's, in order.
    void on_reading(std::function<void(const CycleReading& reading)> subscriber);
    // An instrument identified: after the publishing service took its topic.
    void on_identified(std::function<void(std::uint32_t serial)> subscriber);
    // The identified instrument lost: after its service ended.
    void on_lost(std::function<void()> subscriber);
    // An alarm raised, raised higher, or ended (see alarm_watcher.h).
    void on_alarm(std::function<void(const AlarmEvent& event)> subscriber);
    // The episodes in force as the watcher last told them, oldest first.
    const std::vector<AlarmEpisode>& alarms_in_force() const { return alarms_in_force_; }
    // What the watcher tells, on the front-end's thread: the episodes in force follow the
    // event, then the subscribers hear it. A test may hand one as the watcher would.
    void tell_alarm(const AlarmEvent& event);
    // The settings the alarms are judged by from the watcher's next turn on (the dialog's new
    // ones, while the station runs).
    void set_alarm_settings(const AlarmSettings& settings);
    const AlarmSettings& alarm_settings() const { return alarm_settings_; }

    // Starts the link with the log writer and, when archiving, the archive writer beside it,
    // after attach(). The log file is opened (or not) by the front-end before.
    void start(StationOptions options);
    // What the station does on a message posted to the front-end's window: back-fill's answers
    // (true: taken wholly), the publishing service's following, the subscribers. False for
    // every other message, and after the station's part, so the front-end goes on with it.
    bool message(const WindowMessage& message);

    // Back-fill's driver; none when not archiving.
    BackfillDriver* backfill() { return backfill_.get(); }
    CommunicationThread& communication() { return communication_; }
    // The alarm watcher while the run goes on; none when alarms are off.
    AlarmWatcher* alarm_watcher() { return alarm_watcher_.get(); }

    // The end of the run: the publishing service stopped, the workers stopped and joined (the
    // archive's minute written as its writer ends), the log file flushed and closed (see
    // end_run), back-fill and the archive's reporter gone. False when the log file's disk did
    // not answer in time. A second call does nothing and says the same.
    bool end();

    struct Records;  // the records on their way from the link to the front-end's thread
    struct Alarms;   // the alarm watcher's events on their way to the front-end's thread

private:
    AppState& state_;
    WindowHandle front_end_ = NO_WINDOW;
    CommunicationThread communication_;
    std::unique_ptr<BackfillDriver> backfill_;
    std::shared_ptr<Records> records_;
    std::shared_ptr<Alarms> alarms_;
    std::unique_ptr<AlarmWatcher> alarm_watcher_;
    std::function<void(const std::string&)> publishing_failed_;
    std::vector<std::function<void(const CycleReading&)>> reading_subscribers_;
    std::vector<std::function<void(std::uint32_t)>> identified_subscribers_;
    std::vector<std::function<void()>> lost_subscribers_;
    std::vector<std::function<void(const AlarmEvent&)>> alarm_subscribers_;
    std::vector<AlarmEpisode> alarms_in_force_;
    AlarmSettings alarm_settings_;
    bool reporter_installed_ = false;
    bool ended_ = false;
    bool end_result_ = true;
};
