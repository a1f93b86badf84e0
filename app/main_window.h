#pragma once
// The main window: the pressure display, status lines, identification line and history
// list, the menu, and the start of communication once the window is on screen.

#include "app/display_control.h"
#include "platform/qt/template_dialog.h"
#include "res/dialog_templates.h"
#include "state/app_state.h"
#include "state/messages.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <set>
#include <memory>

#include "memory/backfill_driver.h"
#include "platform/notifications.h"
#include "station/alarm_watcher.h"

#include "barograph/barograph_window.h"
class QListWidget;
class Station;
class BesideLogger;
struct PublishedReading;

// Posted by the main window to itself to close, as the close box does.
constexpr std::uint32_t MSG_CLOSE = 0x0010;

class MainWindow final : public TemplateDialog {
    Q_OBJECT
public:
    // A front-end of `station`, which it attaches to itself.
    MainWindow(AppState& state, Station& station);
    ~MainWindow() override;

    DisplayControl* display() const { return display_; }
    QListWidget* history_list() const;
    // The barograph while it is open.
    BarographWindow* barograph() const { return barograph_; }
    // Back-fill of the archive from the instrument's memory, and its line.
    const BackfillDriver& backfill() const { return *backfill_; }
    // Where the alarms are told on the desktop: the session's notification service unless
    // replaced (a test's private bus; none: not told there). The alarm line shows them anyway.
    void set_notifier(std::unique_ptr<Notifier> notifier) { notifier_ = std::move(notifier); }

protected:
    void command(int id) override;
    void close_requested() override;
    std::int64_t message(const WindowMessage& message) override;
    void help_requested(int id) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start_communication();
    void delete_selected_history_point();
    void request(std::uint32_t code);
    void post_to_self(std::uint32_t id);
    void open_barograph();
    void feed_barograph(const CycleReading& reading);
    // Starts, refreshes or ends the publishing service as the instrument comes and goes.
    void open_memory_readout();
    void open_wanted_readout();
    void check_and_erase();
    void save_failed();
    void ask_to_erase(std::uint32_t serial);
    void show_memory_lines();
    void show_move(const std::string& text);
    // Without a link of its own: beside the logger service that holds the port, or after the
    // port dialog was cancelled at the start.
    bool watch_logger(std::int32_t port);
    void show_published(const PublishedReading& reading);
    void show_beside_status(std::uint32_t status);
    void offer_port();
    void take_port();
    void stay_without_link();
    void enable_instrument_commands(bool enabled);
    void alarm_told(const AlarmEvent& event);
    void show_alarms();
    void run_alarm_settings();

    AppState& state_;
    Station& station_;
    DisplayControl* display_ = nullptr;
    QPointer<BarographWindow> barograph_;
    BackfillDriver* backfill_ = nullptr;  // the station's
    bool readout_wanted_ = false;  // asked for while back-fill's answer was on its way
    bool erase_checking_ = false;
    // The instrument the user last confirmed an erase of, for the answer's box.
    std::uint32_t erase_serial_ = 0;
    QString plain_title_;       // the title a move told in it gives back
    std::uint64_t moves_shown_ = 0;
    std::unique_ptr<BesideLogger> beside_;
    bool link_started_ = false;
    std::unique_ptr<Notifier> notifier_;
};
