// The real main window against the simulator on a pseudo-terminal, on the offscreen platform.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/program.h"
#include "station/shutdown.h"
#include "archive/archive_writer.h"
#include "link/communication_thread.h"
#include "platform/event.h"
#include "platform/qt/qt_modal_choices.h"
#include "platform/qt/qt_window_system.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/menus.h"
#include "state/messages.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/gui/modal_script.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/stalled_disk.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

class MainWindowTest : public MainWindowFixture {};

TEST_F(MainWindowTest, TheFirstReadingIsShownWithADecimalCommaUnderAPolishLocale) {
    setenv("LC_ALL", "pl_PL.UTF-8", 1);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    EXPECT_TRUE(serve_until([&] { return display_text() == "1013,2 hPa"; }));
    EXPECT_EQ(display_format(), 1u);
    EXPECT_TRUE(serve_until([&] { return label(ITEM_STATUS) == "Pomiar --> OK"; }));
    EXPECT_EQ(label(ITEM_IDENTIFICATION), "VT-310A Barometr cyfrowy, nr 12345678");
}

TEST_F(MainWindowTest, TheFirstReadingIsShownWithADecimalPointUnderAnEnglishLocale) {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    EXPECT_TRUE(serve_until([&] { return display_text() == "1013.2 hPa"; }));
    EXPECT_TRUE(serve_until([&] { return label(ITEM_STATUS) == "Pomiar --> OK"; }));
}

TEST_F(MainWindowTest, StatusTextsBlinkingAndMenusFollowTheInstrument) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    QAction* memory_menu = window->menu_bar()->actions()[MENU_POSITION_MEMORY];
    QAction* sync = window->menu_action(MENU_SYNC_CLOCKS);
    EXPECT_FALSE(memory_menu->isEnabled());  // gray until the first suitable status
    ASSERT_TRUE(serve_until([&] { return memory_menu->isEnabled() && sync->isEnabled(); }));

    const struct { std::uint32_t status; const char* text; bool blinks; bool memory; bool sync; } cases[] = {
        {STATUS_CALIBRATION_ERROR, "Błąd kalibracji", true, false, true},
        {STATUS_OVER_RANGE, "Przekroczenie zakresu pomiaru", false, true, true},
        {STATUS_NO_RTC, "Pomiar --> OK", false, false, false},
        {STATUS_SENSOR1_ERROR, "Błąd czujnika nr 1", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sim.set_status(c.status);
        ASSERT_TRUE(serve_until([&] {
            return label(ITEM_STATUS) == c.text && memory_menu->isEnabled() == c.memory && sync->isEnabled() == c.sync;
        }));
        EXPECT_EQ((display_format() & 0x80000000u) != 0, c.blinks);
    }
}

TEST_F(MainWindowTest, UnpluggingShowsNoLinkAndTheWindowRecoversByItself) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return display_text() == "1013.2 hPa"; }));
    sim.hang_up();
    // The communication thread sets the labels one after another: the status may show first.
    ASSERT_TRUE(serve_until(
        [&] { return label(ITEM_STATUS) == "Brak łączności z przyrządem" && label(ITEM_READING_TIME) == "?????\n?????"; }));
    EXPECT_EQ(display_text(), "????? hPa");
    EXPECT_EQ(label(ITEM_IDENTIFICATION), "");
    ASSERT_TRUE(sim.plug_in());
    EXPECT_TRUE(serve_until([&] { return label(ITEM_STATUS) == "Pomiar --> OK" && display_text() == "1013.2 hPa"; }));
}

TEST_F(MainWindowTest, InsAndDelOnTheHistoryListAddAndDeletePoints) {
    ASSERT_TRUE(sim.start(com_link(1)));
    sim.set_history_value(5, 10100);
    sim.set_history_value(60, 0);
    state.history[0] = 60;
    state.history[1] = 5;
    state.history_count = 2;
    open();
    QListWidget* list = window->history_list();
    // The list is complete once its last line carries its point's position.
    ASSERT_TRUE(serve_until([&] {
        return list->count() == 2 && list->item(0)->data(Qt::UserRole).isValid() &&
               list->item(1)->data(Qt::UserRole).isValid();
    }));
    EXPECT_EQ(list->item(0)->text(), "005 min. : 1010.0 hPa");
    EXPECT_EQ(list->item(1)->text(), "060 min. : ????? hPa");
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 1);

    // Del with the focus on the list deletes the selected point and saves the history.
    list->setFocus();
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(serve_until([&] { return list->count() == 1; }));
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.history_count, 1);
        EXPECT_EQ(state.history[0], 5);
    }
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 0);  // renumbered
    AppState stored;
    set_defaults(stored);
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(stored), SettingsLoad::LOADED);
    EXPECT_EQ(stored.history_count, 1);

    // Ins opens the add dialog; it is driven from the event loop it runs.
    ModalScript script;
    script.then("Dodaj punkt do historii pomiarów", [](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), "15");
        ModalScript::press(dialog, "O&K");
    });
    QTest::keyClick(list, Qt::Key_Insert);
    ASSERT_TRUE(serve_until([&] { return list->count() == 2; }));
    EXPECT_EQ(list->item(1)->text(), "015 min. : 1013.2 hPa");

    // Deleting the last points leaves the single-space line.
    for (int i = 0; i < 2; ++i) {
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Delete);
        serve_until([&] { return list->count() == 1 - i || list->item(0)->text() == " "; }, 5s);
    }
    ASSERT_TRUE(serve_until([&] { return list->count() == 1 && list->item(0)->text() == " "; }));
    // Keys typed elsewhere do nothing.
    QTest::keyClick(window.get(), Qt::Key_Insert);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowTest, TheMemoryMenuOpensTheReadoutAndTheRecordingParameters) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    QString readout_status, interval;
    ModalScript script;
    script.then("Zawartość pamięci rejestrującej", [&](QWidget* dialog) {
        auto* status = qobject_cast<QLabel*>(QtWindowSystem::find_item(dialog, ITEM_DIALOG_STATUS));
        serve_until([&] { return status->text().startsWith("Liczba"); });
        readout_status = status->text();
        ModalScript::press(dialog, "Zamknij");
    });
    script.then("Parametry rejestracji", [&](QWidget* dialog) {
        auto* field = qobject_cast<QLineEdit*>(QtWindowSystem::find_item(dialog, ITEM_RECORDING_INTERVAL));
        serve_until([&] { return field->isEnabled(); });
        interval = field->text();
        ModalScript::press(dialog, "Anuluj");
    });
    window->menu_action(MENU_READ_MEMORY)->trigger();
    window->menu_action(MENU_RECORDING_PARAMETERS)->trigger();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(readout_status, "Liczba odczytanych rekordów: 0");
    EXPECT_EQ(interval, "1");
    EXPECT_TRUE(boxes.shown().empty());
    // The log settings are saved after the recording parameters, however they were closed.
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    EXPECT_TRUE(std::filesystem::exists(registry.path() / "Software/VALSEN/VT-310A/2.1/Log.dword"));
}

TEST_F(MainWindowTest, TheEraseQuestionDefaultsToNieAndOnlyTakErases) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return window->menu_bar()->actions()[MENU_POSITION_MEMORY]->isEnabled(); }));
    boxes.answer_next(IDNO);
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    // The question comes once the memory was compared with the archive.
    ASSERT_TRUE(serve_until([&] { return boxes.shown().size() == 1u; }));
    EXPECT_EQ(boxes.shown()[0].text, "Czy na pewno chcesz skasować zawartość pamięci rejestrującej?\nPrzyrząd nr 12345678.");
    EXPECT_EQ(boxes.shown()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.request_code, 0u);
    }
    boxes.answer_next(IDYES);
    boxes.answer_next(IDOK);
    window->menu_action(MENU_ERASE_MEMORY)->trigger();
    EXPECT_TRUE(serve_until([&] {
        const auto shown = boxes.shown();
        return shown.size() == 3 && shown[2].text == "Zawartość pamięci rejestrującej została skasowana.";
    }));
}

// The real boxes and dialogs: after a dialog that showed a box, the main window is active
// again with its focused control, and takes its keys without a click.
TEST_F(MainWindowTest, AfterADialogAndItsBoxTheMainWindowHasTheFocusBack) {
    // The link first: a port that does not answer would ask its own questions.
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return display_text() == "1013.2 hPa"; }));
    struct RealBoxes {
        RealBoxes() : boxes(install_message_box_handler({})), help(install_help_handler({})) { install_qt_modal_handlers(); }
        ~RealBoxes() {
            install_message_box_handler(boxes);
            install_help_handler(help);
            install_save_file_handler({});
            install_color_handler({});
        }
        MessageBoxHandler boxes;
        HelpHandler help;
    } real;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->history_list()->setFocus();
    ModalScript script;
    script.then("Dodaj punkt do historii pomiarów", [&](QWidget* dialog) {
        qobject_cast<QLineEdit*>(QtWindowSystem::find_item(dialog, ITEM_HISTORY_MINUTES))->setText("999");
        // Pressed once this step has returned: the script acts on the box from its own loop.
        QTimer::singleShot(0, dialog, [dialog] { ModalScript::press(dialog, "O&K"); });
    });
    script.then("Vorazare VT-310", [&](QWidget* box) {
        EXPECT_EQ(box->findChild<QLabel*>("qt_msgbox_label")->text(), "Podaj punkt pomiarowy z przedziału 1-180 minut.");
        ModalScript::press(box, "OK");
    });
    script.then("Dodaj punkt do historii pomiarów", [&](QWidget* dialog) { ModalScript::press(dialog, "&Anuluj"); });
    // A real box or dialog that nobody answers fails the test instead of hanging it.
    QElapsedTimer clock;
    clock.start();
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (clock.elapsed() < 30000) return;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "left open: " << modal->windowTitle().toStdString();
            modal->close();
        }
    });
    watchdog.start(100);
    window->menu_action(MENU_ADD_HISTORY_POINT)->trigger();
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(serve_until(
        [&] { return QApplication::activeWindow() == window.get() && QApplication::focusWidget() == window->history_list(); },
        5s));
}

TEST_F(MainWindowTest, ASecondInstanceGraysUninstall) {
    ASSERT_TRUE(sim.start(com_link(1)));
    state.first_instance = false;
    open();
    EXPECT_FALSE(window->menu_action(MENU_UNINSTALL)->isEnabled());
}

// The instrument found on an adapter with a stable name is stored by the window, as the
// link cannot wait on the disk; a second copy of the program stores nothing over the first's.
class NamedAdapter : public MainWindowFixture {
protected:
    RememberedInstrument stored_after_identification(bool first_copy) {
        ScopedVariable names("VT310_SERIAL_BY_ID", by_id.path().c_str());
        if (!sim.start(com_link(1))) return {1, 0, "the simulator did not start"};
        std::filesystem::create_symlink(sim.device_path(), by_id.file("usb-A-if00-port0"));
        state.first_instance = first_copy;
        open();
        // The label is written after the message to store was posted, so it has been served.
        EXPECT_TRUE(serve_until([&] { return label(ITEM_IDENTIFICATION).endsWith("nr 12345678"); }));
        close();
        AppState stored;
        set_defaults(stored);
        ScriptedMessageBoxes no_registration({IDNO});
        load_settings(stored);
        return stored.remembered;
    }
    TempFolder by_id;
};

TEST_F(NamedAdapter, TheFirstCopyStoresTheInstrumentWithItsAdaptersName) {
    EXPECT_EQ(stored_after_identification(true), (RememberedInstrument{12345678, 1, "usb-A-if00-port0"}));
}

TEST_F(NamedAdapter, ASecondCopyStoresNothingOverTheFirstsInstrument) {
    EXPECT_EQ(stored_after_identification(false), RememberedInstrument{});
}

// The save of the instrument remembered at an identification waits on the disk's sync alone:
// the window, which the link waits on to show each reading, goes on serving, and so does
// polling; the instrument is stored once the disk answers.
TEST_F(NamedAdapter, PollingGoesOnWhileTheRememberedInstrumentsSaveIsStuckInSync) {
    ScopedVariable names("VT310_SERIAL_BY_ID", by_id.path().c_str());
    sim::Simulator paced(sim::Options{.baud = 9600});
    ASSERT_TRUE(paced.start(com_link(1)));
    std::filesystem::create_symlink(paced.device_path(), by_id.file("usb-A-if00-port0"));
    const auto polls = [&paced] {
        const std::vector<std::string> heard = paced.received();
        return std::count(heard.begin(), heard.end(), "tim");
    };

    StalledDisk disk(StalledDisk::SYNCS);
    // A window stuck in the save cannot release the disk itself: this does, late, and says so.
    ManualResetEvent done;
    std::atomic<bool> released_late{false};
    std::thread guard([&] {
        if (done.wait_for(30s)) return;
        released_late = true;
        disk.release();
    });
    open();
    EXPECT_TRUE(serve_until([&] { return label(ITEM_IDENTIFICATION).endsWith("nr 12345678"); }));
    EXPECT_TRUE(serve_until([&] { return disk.wait_stuck(0ms); }));
    const auto before = polls();
    EXPECT_TRUE(serve_until([&] { return polls() >= before + 5; })) << "polling stopped while the save waited";
    EXPECT_FALSE(released_late) << "the window waited on the disk";
    disk.release();
    done.set();
    guard.join();

    close();
    AppState stored;
    set_defaults(stored);
    ScriptedMessageBoxes no_registration({IDNO});
    load_settings(stored);
    EXPECT_EQ(stored.remembered, (RememberedInstrument{12345678, 1, "usb-A-if00-port0"}));
}

TEST_F(MainWindowTest, AnotherPortChosenInTheDialogMovesTheLinkWithOneLoss) {
    sim::Simulator second(sim::Options{.serial_number = 777});
    ASSERT_TRUE(sim.start(com_link(1)));
    ASSERT_TRUE(second.start(com_link(2)));
    open();
    ASSERT_TRUE(serve_until([&] { return label(ITEM_IDENTIFICATION).endsWith("nr 12345678"); }));
    ModalScript script;
    script.then("Port szeregowy", [](QWidget* dialog) {
        auto* ports_list = dialog->findChild<QComboBox*>();
        for (int i = 0; i < ports_list->count(); ++i)
            if (ports_list->itemText(i).startsWith("COM2")) ports_list->setCurrentIndex(i);
        ModalScript::press(dialog, "O&K");
    });
    window->menu_action(MENU_SERIAL_PORT)->trigger();
    EXPECT_TRUE(serve_until([&] { return label(ITEM_IDENTIFICATION).endsWith("nr 777"); }));
    EXPECT_EQ(state.port_number, 2);
    AppState stored;
    set_defaults(stored);
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(stored), SettingsLoad::LOADED);
    EXPECT_EQ(stored.port_number, 2);  // saved after the dialog
}

TEST_F(MainWindowTest, TheArchivesProblemsAreShownOverTheMainWindowWhileItIsOpen) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return label(ITEM_IDENTIFICATION).endsWith("nr 12345678"); }));
    // The window's reporter, said to from a thread of the archive's own.
    const ArchiveReporter reporter = install_archive_reporter({});
    ASSERT_TRUE(reporter);
    install_archive_reporter(reporter);
    boxes.answer_next(IDOK);
    std::thread([&] { reporter("Archiwum ciśnienia nie daje się zapisać: brak miejsca na dysku."); }).join();
    EXPECT_TRUE(serve_until([&] { return boxes.shown().size() == 1; }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Archiwum ciśnienia nie daje się zapisać: brak miejsca na dysku.");
    EXPECT_EQ(boxes.shown()[0].flags, MB_OK | MB_ICONWARNING);
    // A closed window hears no more: the archive says its problems on stderr again.
    close();
    EXPECT_FALSE(install_archive_reporter({}));
}
}  // namespace

// The barograph opens from its menu item and its shortcut beside the main window, one at a
// time, and grows with the cycles of the instrument polled here.
TEST_F(MainWindowTest, TheBarographOpensOnceAndFollowsThePolling) {
    TempFolder data;
    ScopedVariable data_home("XDG_DATA_HOME", data.path().c_str());
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(serve_until([&] { return label(ITEM_STATUS) == "Pomiar --> OK"; }));
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    BarographWindow* barograph = window->barograph();
    ASSERT_NE(barograph, nullptr);
    EXPECT_TRUE(barograph->isVisible());
    EXPECT_FALSE(barograph->isModal());
    ASSERT_TRUE(serve_until([&] { return barograph->instrument() == 12345678u && barograph->picture().live_minute; }));
    EXPECT_EQ(barograph->pressure_text(), "1013.2 hPa");
    EXPECT_FALSE(barograph->picture().rows.empty());

    window->menu_action(MENU_BAROGRAPH)->trigger();
    EXPECT_EQ(window->barograph(), barograph);  // raised, not a second one

    // The instrument pulled: the window says so and keeps the curve.
    sim.hang_up();
    ASSERT_TRUE(serve_until([&] { return barograph->state_text().find("Brak przyrządu") != std::string::npos; }));
    EXPECT_FALSE(barograph->picture().rows.empty());
    close();
}
