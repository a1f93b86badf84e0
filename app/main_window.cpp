#include "app/main_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QTimer>
#include <QKeySequence>

#include "app/about_dialog.h"
#include "app/beside_logger.h"
#include "app/colors_dialog.h"
#include "app/history_point_dialog.h"
#include "app/history_points.h"
#include "archive/archive_place.h"
#include "archive/archive_writer.h"
#include "barograph/barograph_archive.h"
#include "barograph/barograph_window.h"
#include "dde/dde_server.h"
#include "ipc/dde_places.h"
#include "link/ports.h"
#include "logging/log_file.h"
#include "logging/log_settings_dialog.h"
#include "memory/erase_check.h"
#include "memory/erase_check_dialog.h"
#include "memory/memory_readout_dialog.h"
#include "memory/recording_parameters_dialog.h"
#include "state/message_boxes.h"
#include "platform/locale_format.h"
#include "platform/modal_choices.h"
#include "platform/qt/dbus_notifier.h"
#include "settings/port_choice.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "settings/serial_port_dialog.h"
#include "state/menus.h"
#include "state/messages.h"
#include "state/program_start.h"
#include "state/published_reader.h"
#include "state/reading_presentation.h"
#include "state/requests.h"
#include "state/status_text.h"
#include "station/station.h"
#include "weather/alarm_settings_dialog.h"
#include "weather/alarm_texts.h"

namespace {
// What the desktop knows the program by: its desktop entry (res/vt310.desktop) and its icon.
constexpr const char* DESKTOP_NAME = "Vorazare VT-310";
constexpr const char* DESKTOP_ENTRY = "vt310";
constexpr const char* DESKTOP_ICON = "vt310";
}  // namespace

MainWindow::MainWindow(AppState& state, Station& station)
    : TemplateDialog(main_window_template(), nullptr), state_(state), station_(station) {
    {
        std::lock_guard lock(state_.lock);
        state_.main_window = handle();
    }
    display_ = create_display(*this, {ITEM_DISPLAY, 6, 16, 243, 52, state_.colors[0], state_.colors[1], "Courier New",
                                      36, 1, DT_CENTER, 20});
    state_.display_window = display_ ? display_->handle() : NO_WINDOW;
    // Until the instrument reports a status that allows them.
    menu_bar()->actions()[MENU_POSITION_MEMORY]->setEnabled(false);
    menu_action(MENU_SYNC_CLOCKS)->setEnabled(false);
    if (!state_.first_instance) menu_action(MENU_UNINSTALL)->setEnabled(false);
    // The one shortcut of the menu that acts wherever the focus is in this window.
    menu_action(MENU_BAROGRAPH)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    station_.attach(handle());
    backfill_ = station_.backfill();
    backfill_->line_changed = [this](const std::string&) { show_memory_lines(); };
    station_.on_reading([this](const CycleReading& reading) { feed_barograph(reading); });
    station_.on_lost([this] {
        if (barograph_) barograph_->set_live_instrument(std::nullopt);
    });
    station_.on_identified([this](std::uint32_t serial) {
        if (barograph_) barograph_->set_live_instrument(serial);
    });
    station_.on_alarm([this](const AlarmEvent& event) { alarm_told(event); });
    notifier_ = std::make_unique<DbusNotifier>(
        [](const std::string& why) { report_problem("desktop notifications are not available (" + why + ")"); });
    history_list()->addItem(" ");
    history_list()->installEventFilter(this);
    post_to_self(MSG_START_COMMUNICATION);
}

MainWindow::~MainWindow() {
    dde_stop();  // a window destroyed without its close leaves no service reading a gone state
    backfill_->line_changed = nullptr;  // back-fill ends with the station, after this window
    state_.display_window = NO_WINDOW;
}

QListWidget* MainWindow::history_list() const { return item_as<QListWidget>(ITEM_HISTORY_LIST); }

void MainWindow::post_to_self(std::uint32_t id) { windows().post_message(handle(), {id, 0, 0, {}}); }

void MainWindow::request(std::uint32_t code) { place_request(state_, code, handle()); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ins and Del act only while the history list has the keyboard focus.
    if (watched == history_list() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
            const int id = key == Qt::Key_Insert ? MENU_ADD_HISTORY_POINT : MENU_DELETE_HISTORY_POINT;
            if (!menu_action(id)->isEnabled()) return true;  // no link to refresh the points
            QMetaObject::invokeMethod(this, [this, id] { command(id); }, Qt::QueuedConnection);
            return true;
        }
    }
    return TemplateDialog::eventFilter(watched, event);
}

void MainWindow::command(int id) {
    switch (id) {
    case MENU_INITIALISE: request(request_code_for(JOB_INITIALISE)); break;
    case MENU_UNINSTALL: {
        if (remove_settings())
            program_message_box(handle(), "Deinstalacja została zakończona pomyślnie!", MB_OK | MB_ICONINFORMATION);
        else
            program_message_box(handle(), "Deinstalacja nie powiodła się!", MB_OK | MB_ICONERROR);
        post_to_self(MSG_CLOSE);
        break;
    }
    case MENU_EXIT: post_to_self(MSG_CLOSE); break;
    case MENU_READ_MEMORY:
        // The readout takes precedence over back-fill, once back-fill's answer on the way is in.
        if (backfill_->awaiting_answer()) {
            readout_wanted_ = true;
            backfill_->hold(true);
        } else {
            open_memory_readout();
        }
        break;
    case MENU_RECORDING_PARAMETERS:
        run_recording_parameters_dialog(state_, this);
        backfill_->memory_changed();
        save_settings_later(state_, SETTINGS_LOG);
        break;
    case MENU_ERASE_MEMORY:
        // The memory is compared with the archive first; the question follows what it finds.
        if (!erase_checking_ && !backfill_->auditing()) {
            erase_checking_ = true;
            check_and_erase();
            erase_checking_ = false;
        }
        break;
    case MENU_LOG_SETTINGS:
        run_log_settings_dialog(state_, this);
        save_settings_later(state_, SETTINGS_LOG);
        break;
    case MENU_SERIAL_PORT: {
        const bool chosen = run_serial_port_dialog(state_, this) != 0;
        save_settings_later(state_, SETTINGS_PORT);
        // Without a link of its own, the port chosen starts one.
        if (chosen && !link_started_) take_port();
        break;
    }
    case MENU_COLORS:
        run_colors_dialog(state_, this);
        save_settings_later(state_, SETTINGS_COLORS);
        break;
    case MENU_ALARMS: run_alarm_settings(); break;
    case MENU_HELP_CONTENTS: help_requested(-1); break;
    case MENU_ABOUT: run_about_dialog(state_, this); break;
    case MENU_SYNC_CLOCKS: request(request_code_for(JOB_SYNC_CLOCKS)); break;
    case MENU_ADD_HISTORY_POINT: run_history_point_dialog(state_, this); break;
    case MENU_DELETE_HISTORY_POINT: delete_selected_history_point(); break;
    case MENU_BAROGRAPH: open_barograph(); break;
    }
}

void MainWindow::open_memory_readout() {
    backfill_->hold(true);
    run_memory_readout_dialog(state_, this);
    backfill_->hold(false);
}

void MainWindow::check_and_erase() {
    std::optional<MemoryAudit> audit;
    {
        EraseCheckDialog check(*backfill_, this);
        audit = check.check_memory();
    }
    if (!audit) return;  // "Anuluj"
    if (!audit->read) {
        program_message_box(handle(),
                            "Nie udało się odczytać pamięci przyrządu, więc nie wiadomo, czy archiwum ma wszystkie jej "
                            "zapisy. Pamięć nie została skasowana.",
                            MB_OK | MB_ICONERROR);
        return;
    }
    // Records no year places are in no archive: they count as missing.
    if (!audit->missing.empty() || audit->unplaced > 0) {
        const std::string question = "Zapisów pamięci przyrządu, których nie ma w archiwum: " +
                                     std::to_string(audit->missing.size() + static_cast<std::size_t>(audit->unplaced)) +
                                     ".\nCzy zapisać je w archiwum przed skasowaniem pamięci?";
        switch (program_message_box(handle(), question, MB_YESNOCANCEL | MB_ICONWARNING)) {
        case IDYES: {
            // Erased only once the archive's file holds every record of the memory: checked by
            // reading it back, as the writer writes on its own thread.
            if (!archive_memory_rows(audit->serial, audit->missing)) return save_failed();
            EraseCheckDialog saving(*backfill_, this);
            const std::optional<bool> saved = saving.wait_until_archived(audit->serial, audit->record_minutes);
            if (!saved) return;  // "Anuluj"
            if (!*saved) return save_failed();
            break;
        }
        case IDNO: break;
        default: return;
        }
    }
    ask_to_erase(audit->serial);
}

void MainWindow::save_failed() {
    program_message_box(handle(),
                        "Nie udało się zapisać zapisów pamięci w archiwum. Pamięć przyrządu nie została skasowana.",
                        MB_OK | MB_ICONERROR);
}

// The erase names the instrument that was checked: the communication thread sends it only if
// that one is on the line when its turn comes.
void MainWindow::ask_to_erase(std::uint32_t serial) {
    if (program_message_box(handle(), erase_question_text(serial), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        erase_serial_ = serial;
        place_erase_request(state_, serial, handle());
    }
}

void MainWindow::open_wanted_readout() {
    if (!readout_wanted_ || backfill_->awaiting_answer()) return;
    readout_wanted_ = false;
    QMetaObject::invokeMethod(this, [this] { open_memory_readout(); }, Qt::QueuedConnection);
}

void MainWindow::show_memory_lines() {
    if (!barograph_) return;
    const std::string forecast = backfill_->forecast();
    const std::string& line = backfill_->line();
    barograph_->set_memory_lines(line.empty() || forecast.empty() ? line + forecast : line + "\n" + forecast,
                                 backfill_->instrument());
    // Back-fill's rows are in the archive by now or within the writer's next turn.
    if (!backfill_->running()) barograph_->refresh();
}

// One barograph at a time, beside this window and not modal: asked again, it comes to the front.
void MainWindow::open_barograph() {
    if (!barograph_) {
        barograph_ = new BarographWindow([] { return open_existing_archive(archive_path()); }, this);
        barograph_->setAttribute(Qt::WA_DeleteOnClose);
        CycleReading reading;
        {
            std::lock_guard lock(state_.lock);
            reading = state_.reading;
        }
        feed_barograph(reading);
        show_memory_lines();
    }
    barograph_->show();
    barograph_->raise();
    barograph_->activateWindow();
}

// The reading of the cycle just done, as the archive takes it: a reading that is no good (no
// link, an error in the status) leaves the minute without it.
void MainWindow::feed_barograph(const CycleReading& reading) {
    if (!barograph_) return;
    barograph_->set_live_instrument(reading.serial);
    if (!reading.serial) return;
    barograph_->add_reading(*reading.serial, good_reading(reading) ? reading.pressure : NO_VALUE,
                            reading.taken_ms / 1000);
}

// The move is told in the title for a while: the status line keeps the instrument's status,
// which an error must not hide behind.
void MainWindow::show_move(const std::string& text) {
    constexpr auto MOVE_SHOWN = std::chrono::seconds(3);
    if (moves_shown_++ == 0) plain_title_ = windowTitle();
    setWindowTitle(plain_title_ + " — " + QString::fromStdString(text));
    QTimer::singleShot(MOVE_SHOWN, this, [this, shown = moves_shown_] {
        if (shown == moves_shown_) setWindowTitle(plain_title_);
    });
}

// Told on the desktop when raised and raised higher, never when it ends: the alarm line says
// that by clearing. Nothing waits for the notification or depends on its being seen.
void MainWindow::alarm_told(const AlarmEvent& event) {
    show_alarms();
    if (event.change == AlarmEvent::Change::ENDED || !notifier_) return;
    const std::string separator = locale_decimal_separator();
    Notification notification;
    notification.app_name = DESKTOP_NAME;
    notification.icon = DESKTOP_ICON;
    notification.desktop_entry = DESKTOP_ENTRY;
    notification.summary = alarm_summary(event.episode, separator);
    notification.body = alarm_body(event.episode, separator);
    notification.urgency = event.episode.level == AlarmLevel::CRITICAL ? NotificationUrgency::CRITICAL
                                                                       : NotificationUrgency::NORMAL;
    notifier_->notify(notification);
}

// The watcher judges by the new settings from its next turn; they are stored off this thread.
void MainWindow::run_alarm_settings() {
    const std::optional<AlarmSettings> chosen = run_alarm_settings_dialog(station_.alarm_settings(), this);
    if (!chosen) return;
    station_.set_alarm_settings(*chosen);
    save_later(state_, [settings = *chosen] {
        return save_alarm_settings(settings) ? std::string() : std::string("Nie udało się zapisać ustawień alarmów.");
    });
}

void MainWindow::show_alarms() {
    const std::string separator = locale_decimal_separator();
    std::string line;
    for (const AlarmEpisode& episode : station_.alarms_in_force()) {
        if (!line.empty()) line += "; ";
        line += alarm_summary(episode, separator);
    }
    item_as<QLabel>(ITEM_ALARM_LINE)->setText(QString::fromStdString(line));
}

void MainWindow::help_requested(int) { show_help({HelpRequest::CONTENTS, handle(), help_file_path(), 0}); }

void MainWindow::close_requested() {
    beside_.reset();
    dde_stop();
    show_help({HelpRequest::QUIT, handle(), help_file_path(), 0});
    done(1);
}

std::int64_t MainWindow::message(const WindowMessage& m) {
    if (station_.message(m)) {  // back-fill's answer
        open_wanted_readout();
        return 0;
    }
    switch (m.id) {
    case MSG_CLOSE: close_requested(); break;
    case MSG_START_COMMUNICATION: start_communication(); break;
    case MSG_MEMORY_ERASED:
        if (m.wparam == ERASE_DONE) backfill_->memory_changed();
        if (m.wparam == ERASE_DONE)
            program_message_box(handle(), "Zawartość pamięci rejestrującej została skasowana.", MB_OK | MB_ICONINFORMATION);
        else if (m.wparam == ERASE_REFUSED_OTHER_INSTRUMENT)
            program_message_box(handle(), erase_refused_text(erase_serial_, static_cast<std::uint32_t>(m.lparam)),
                                MB_OK | MB_ICONWARNING);
        else
            program_message_box(handle(), "Próba skasowania zawartości pamięci rejestrującej nie powiodła się!", MB_OK | MB_ICONERROR);
        break;
    case MSG_CLOCKS_SYNCED:
        if (m.wparam) program_message_box(handle(), "Zegary zostały zsynchronizowane.", MB_OK | MB_ICONINFORMATION);
        else program_message_box(handle(), "Próba synchronizacji zegarów nie powiodła się!", MB_OK | MB_ICONERROR);
        break;
    case MSG_ARCHIVE_PROBLEM: program_message_box(handle(), m.text, MB_OK | MB_ICONWARNING); break;
    case MSG_SETTINGS_PROBLEM: program_message_box(handle(), m.text, MB_OK | MB_ICONWARNING); break;
    case MSG_INSTRUMENT_REMEMBERED:
        // A second copy of the program runs on another port: what it found must not replace
        // what the first remembers of its own. Saved off this thread: the link waits on it to
        // show each reading, and a save may wait on the disk for good.
        if (state_.first_instance) save_settings_later(state_, SETTINGS_INSTRUMENT);
        break;
    case MSG_INSTRUMENT_MOVED: show_move(m.text); break;
    case MSG_CYCLE_DONE: open_wanted_readout(); break;
    }
    return 0;
}

void MainWindow::start_communication() {
    std::int32_t port;
    {
        std::lock_guard lock(state_.lock);
        port = state_.port_number;
    }
    if (watch_logger(port)) return;
    while (!probe_port(handle(), port)) {
        // "Anuluj" leaves the program up without a link: a port can be chosen from the menu.
        if (run_serial_port_dialog(state_, this) == 0) return stay_without_link();
        std::lock_guard lock(state_.lock);
        port = state_.port_number;
    }
    if (!open_log_file(state_, true)) {
        post_to_self(MSG_CLOSE);
        return;
    }
    link_started_ = true;
    enable_instrument_commands(true);
    request(request_code_for(JOB_REFRESH_HISTORY));
    StationOptions options;
    options.alarm_settings = load_alarm_settings();
    // The archive's problems come from its own thread; the box opens on this one.
    options.archive_problem = [window = handle()](const std::string& line) {
        windows().post_message(window, {MSG_ARCHIVE_PROBLEM, 0, 0, line});
    };
    // Publishing is optional: when it cannot start, the box says so and the display and the
    // log go on without it; the next identification tries again.
    options.publishing_failed = [this](const std::string& why) {
        report_problem("the publishing service did not start: " + why);
        program_message_box(handle(), "Błąd inicjalizacji DDE!", MB_OK | MB_ICONERROR);
    };
    station_.start(std::move(options));
}

void MainWindow::delete_selected_history_point() {
    QListWidget* list = history_list();
    QListWidgetItem* line = list->currentItem();
    if (line && line->isSelected() && line->text() != " ") {
        const int position = line->data(Qt::UserRole).toInt();
        if (delete_history_point(state_, position)) {
            delete list->takeItem(list->row(line));
            // Keep every line's item data equal to its point's position until the next refresh.
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* other = list->item(row);
                const int p = other->data(Qt::UserRole).toInt();
                if (p > position) other->setData(Qt::UserRole, p - 1);
            }
            if (list->count() == 0) list->addItem(" ");
        }
    }
    save_settings_later(state_, SETTINGS_HISTORY);
}

// The logger service holds the port: its readings are shown from its publishing service, the
// commands that talk to the instrument wait, and the port is offered once the logger ends.
bool MainWindow::watch_logger(std::int32_t port) {
    const std::optional<PortHolder> logger = port_logger(port);
    if (!logger) return false;
    report_problem("COM" + std::to_string(port) + " is used by the logger service " + logger->name + " (pid " +
                   std::to_string(logger->pid) + "): showing its readings; the instrument's commands wait until it ends");
    enable_instrument_commands(false);
    BesideLogger::Events events;
    events.followed = [this](std::uint32_t serial) {
        if (barograph_) barograph_->set_live_instrument(serial);
    };
    events.reading = [this](const PublishedReading& reading) { show_published(reading); };
    events.lost = [this] {
        if (barograph_) barograph_->set_live_instrument(std::nullopt);
        stay_without_link();
        show_beside_status(STATUS_NO_LINK);
    };
    // Asked from the event loop, not from inside the watch, which "Tak" ends.
    events.port_free = [this] { QMetaObject::invokeMethod(this, [this] { offer_port(); }, Qt::QueuedConnection); };
    beside_ = std::make_unique<BesideLogger>(port, *logger, dde_folder(), std::move(events));
    stay_without_link();
    show_beside_status(STATUS_NO_LINK);
    beside_->start();
    return true;
}

// Shown as a reading of its own link is: the pressure in this program's locale, its status,
// the instrument's clock (which has no year: the computer's is taken, as the link does).
void MainWindow::show_published(const PublishedReading& published) {
    const PublishedRecord& record = published.record;
    CycleReading reading;
    reading.serial = record.serial;
    reading.pressure = record.tenths;
    reading.status = record.status;
    if (record.clock) {
        reading.instrument_time = *record.clock;
        reading.instrument_time.year = local_time_now().year;
    }
    reading.taken_ms = record.taken ? *record.taken * 1000 : utc_now_ms();
    show_reading(state_, reading);
    show_beside_status(reading.status);
    feed_barograph(reading);
}

// Which program has the port, on the identification line; on the status line, why the
// instrument's commands are gray, unless the instrument reports a fault, which comes first.
void MainWindow::show_beside_status(std::uint32_t status) {
    if (!beside_) return;
    const PortHolder& logger = beside_->logger();
    const std::string holder = logger.name + " (pid " + std::to_string(logger.pid) + ")";
    std::optional<std::uint32_t> serial;
    {
        std::lock_guard lock(state_.lock);
        serial = state_.reading.serial;
    }
    windows().set_item_text(handle(), ITEM_IDENTIFICATION,
                            serial ? holder + ", nr " + std::to_string(*serial) : holder);
    windows().set_item_text(handle(), ITEM_STATUS,
                            status_names_a_fault(status) ? status_text(status) : "Przyrząd obsługuje " + holder);
}

// The logger has ended and left the port free. "Nie" keeps watching: a logger started again
// is followed as before.
void MainWindow::offer_port() {
    if (!beside_ || beside_->following()) return;
    windows().set_item_text(handle(), ITEM_STATUS, "Port COM" + std::to_string(beside_->port()) + " jest wolny");
    if (program_message_box(handle(), "Przejąć port?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES && beside_)
        take_port();
}

void MainWindow::take_port() {
    beside_.reset();
    start_communication();
}

// No link: nothing is read, and what would ask the instrument is gray.
void MainWindow::stay_without_link() {
    enable_instrument_commands(false);
    CycleReading none;
    none.status = STATUS_NO_LINK;
    show_reading(state_, none);
}

// Grayed, the commands that talk to the instrument; enabled again as the link starts, the memory
// and the clocks by the instrument's status once it reports one.
void MainWindow::enable_instrument_commands(bool enabled) {
    for (int id : {MENU_INITIALISE, MENU_ADD_HISTORY_POINT, MENU_DELETE_HISTORY_POINT})
        menu_action(id)->setEnabled(enabled);
    if (enabled) return;
    menu_bar()->actions()[MENU_POSITION_MEMORY]->setEnabled(false);
    menu_action(MENU_SYNC_CLOCKS)->setEnabled(false);
}
