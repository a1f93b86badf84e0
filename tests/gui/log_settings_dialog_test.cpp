// "Rejestracja wyników" driven as a user would, with the file choice and message boxes
// scripted and a plain table-built window standing in for the main window.
#include "logging/log_settings_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "logging/log_settings.h"
#include "platform/message_box.h"
#include "platform/qt/qt_window_system.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/messages.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {

// The six controls that the logging check box enables and disables; the labels and the OK button
// are outside this set and must stay enabled.
constexpr int SWITCHED[] = {ITEM_LOG_FILE_NAME, ITEM_LOG_FILE_CHOICE, ITEM_LOG_HOURS,
                            ITEM_LOG_MINUTES,   ITEM_LOG_SECONDS,     ITEM_LOG_FORMAT};

// Points the registry at a temporary folder before any settings are read. The state starts with
// logging on, an interval of 3725 s (1 h 2 min 5 s), the list format and a stored file name; the
// main window is a table-built dialog.
class LogSettingsDialogTest : public ::testing::Test {
protected:
    LogSettingsDialogTest() {
        setenv("VT310_REGISTRY", settings_.path().c_str(), 1);
        set_defaults(state_);
        state_.first_instance = true;
        state_.log_enabled = true;
        state_.log_interval_s = 3725;
        state_.log_format = LogFormat::LIST;
        // stored_name_ can be used here because files_ is declared before it, and members are
        // initialised in declaration order.
        set_log_file_name(state_, stored_name_.c_str());
        state_.main_window = main_.handle();
        // The event starts unset, so a test can see whether the dialog set it or cleared it.
        state_.log_event = std::make_unique<ManualResetEvent>(false);
    }
    ~LogSettingsDialogTest() override {
        // Closes any file a test or the dialog left open in the state, so descriptors do not leak
        // from one test into the next.
        if (state_.log_file >= 0) ::close(state_.log_file);
        unsetenv("VT310_REGISTRY");
    }

    static QString text(TemplateDialog& dialog, int id) { return dialog.item_as<QLineEdit>(id)->text(); }
    // Clears the field and sends real key presses rather than calling setText, so the field's
    // validator and its change handling see the input as typed.
    static void type(TemplateDialog& dialog, int id, const QString& typed) {
        QLineEdit* field = dialog.item_as<QLineEdit>(id);
        field->clear();
        QTest::keyClicks(field, typed);
    }
    static void click(TemplateDialog& dialog, int id) { qobject_cast<QAbstractButton*>(dialog.item(id))->click(); }
    // The registry folder starts empty for each test, so the settings key exists only if something
    // saved it; pending saves are finished first so that a late save is not missed.
    bool settings_saved() const {
        finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
        RegistryKey key;
        return registry_open_key(SETTINGS_KEY, key) == REGISTRY_OK;
    }
    // The main window's status label; it stays empty unless the dialog updated its owner.
    QString log_status() const { return main_.item_as<QLabel>(ITEM_LOG_STATUS)->text(); }

    TempFolder settings_;
    TempFolder files_;
    const std::string stored_name_ = files_.file("pomiary.csv");
    QtWindowSystem windows_;
    TemplateDialog main_{main_window_template(), nullptr};
    AppState state_;
    ScriptedMessageBoxes boxes_;
};

TEST_F(LogSettingsDialogTest, OpensWithTheStoredValuesAndTheSwitchEnablesTheFields) {
    LogSettingsDialog dialog(state_, &main_);
    dialog.show();
    EXPECT_EQ(text(dialog, ITEM_LOG_FILE_NAME).toStdString(), stored_name_);
    // 3725 s splits into 1 h, 2 min and 5 s, each shown padded to two digits.
    EXPECT_EQ(text(dialog, ITEM_LOG_HOURS), "01");
    EXPECT_EQ(text(dialog, ITEM_LOG_MINUTES), "02");
    EXPECT_EQ(text(dialog, ITEM_LOG_SECONDS), "05");
    auto* formats = dialog.item_as<QComboBox>(ITEM_LOG_FORMAT);
    ASSERT_EQ(formats->count(), 2);
    EXPECT_EQ(formats->itemText(0), "Tekst");
    EXPECT_EQ(formats->itemText(1), "Lista rozdzielana");
    // The list format is the second entry, so index 1 is current.
    EXPECT_EQ(formats->currentIndex(), 1);
    EXPECT_TRUE(dialog.item_as<QCheckBox>(ITEM_LOG_SWITCH)->isChecked());
    EXPECT_TRUE(dialog.item(ITEM_DEFAULTS_BUTTON)->isEnabled());
    for (int id : SWITCHED) EXPECT_TRUE(dialog.item(id)->isEnabled()) << id;

    QTest::mouseClick(dialog.item(ITEM_LOG_SWITCH), Qt::LeftButton);
    EXPECT_FALSE(dialog.item_as<QCheckBox>(ITEM_LOG_SWITCH)->isChecked());
    for (int id : SWITCHED) EXPECT_FALSE(dialog.item(id)->isEnabled()) << id;
    // Every label stays enabled while the switched fields are gray.
    for (QLabel* label : dialog.client()->findChildren<QLabel*>()) EXPECT_TRUE(label->isEnabled());
    EXPECT_TRUE(dialog.item(ITEM_OK_BUTTON)->isEnabled());
    click(dialog, ITEM_LOG_SWITCH);
    for (int id : SWITCHED) EXPECT_TRUE(dialog.item(id)->isEnabled()) << id;
}

TEST_F(LogSettingsDialogTest, LoggingOffAndTextFormatOpenWithTheFieldsDisabled) {
    state_.log_enabled = false;
    state_.log_format = LogFormat::TEXT;
    // 360000 s is exactly 100 h, so the hours field shows three digits and the minutes and seconds
    // are zero.
    state_.log_interval_s = 360000;
    LogSettingsDialog dialog(state_, nullptr);
    EXPECT_FALSE(dialog.item_as<QCheckBox>(ITEM_LOG_SWITCH)->isChecked());
    for (int id : SWITCHED) EXPECT_FALSE(dialog.item(id)->isEnabled()) << id;
    EXPECT_EQ(dialog.item_as<QComboBox>(ITEM_LOG_FORMAT)->currentIndex(), 0);
    EXPECT_EQ(text(dialog, ITEM_LOG_HOURS), "100");
}

// The defaults button is enabled only when this is the first instance of the program.
TEST_F(LogSettingsDialogTest, DefaultsOnlyForTheFirstInstance) {
    for (const bool first_instance : {true, false}) {
        state_.first_instance = first_instance;
        LogSettingsDialog dialog(state_, &main_);
        EXPECT_EQ(dialog.item(ITEM_DEFAULTS_BUTTON)->isEnabled(), first_instance);
    }
}

TEST_F(LogSettingsDialogTest, ABadIntervalIsRefusedAndTheDialogStaysOpen) {
    const struct {
        const char *hours, *minutes, *seconds;
    } cases[] = {{"0", "0", "0"}, {"0", "60", "0"}, {"1", "0", "60"}, {"", "5", "0"}};
    // Each case is tried with both closing buttons, so a refused interval is checked on both
    // paths.
    for (const int button : {ITEM_OK_BUTTON, ITEM_DEFAULTS_BUTTON}) {
        for (const auto& c : cases) {
            LogSettingsDialog dialog(state_, &main_);
            dialog.show();
            type(dialog, ITEM_LOG_HOURS, c.hours);
            type(dialog, ITEM_LOG_MINUTES, c.minutes);
            type(dialog, ITEM_LOG_SECONDS, c.seconds);
            click(dialog, ITEM_LOG_SWITCH);  // off: a refused interval must stop even that
            const std::size_t before = boxes_.shown().size();
            click(dialog, button);
            const auto shown = boxes_.shown();
            ASSERT_EQ(shown.size(), before + 1);
            EXPECT_EQ(shown.back().text, "Niepoprawna wartość interwału!");
            EXPECT_EQ(shown.back().flags, MB_OK | MB_ICONERROR);
            // The error box must be owned by the dialog, not by the main window.
            EXPECT_EQ(shown.back().owner, dialog.handle());
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_TRUE(state_.log_enabled);
            // A refused interval leaves the state untouched: logging stays on and the interval
            // stays 3725 s.
            EXPECT_EQ(state_.log_interval_s, 3725u);
            EXPECT_TRUE(log_status().isEmpty());
        }
    }
    // None of the eight refused attempts saved anything.
    EXPECT_FALSE(settings_saved());
}

TEST_F(LogSettingsDialogTest, SwitchOffClosesWithOneAndTheFileClosed) {
    for (const int button : {ITEM_OK_BUTTON, ITEM_DEFAULTS_BUTTON}) {
        state_.log_enabled = true;
        // A real descriptor and a set event are put in the state so the test can see that
        // switching logging off closes the file and clears the event.
        state_.log_file = ::open(stored_name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(state_.log_file, 0);
        state_.log_event->set();
        LogSettingsDialog dialog(state_, &main_);
        dialog.show();
        type(dialog, ITEM_LOG_MINUTES, "30");
        click(dialog, ITEM_LOG_SWITCH);
        click(dialog, button);
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(state_.log_enabled);
        // Typing 30 minutes over the stored interval gives 3600 + 1800 + 5 = 5405 s, which is
        // stored even though logging is switched off.
        EXPECT_EQ(state_.log_interval_s, 3600u + 30 * 60 + 5);
        EXPECT_EQ(state_.log_file, -1);
        EXPECT_FALSE(state_.log_event->is_set());
        EXPECT_EQ(log_status(), "Bez rejestracji do pliku");
        // Only the defaults button saves the settings; OK changes the state alone.
        EXPECT_EQ(settings_saved(), button == ITEM_DEFAULTS_BUTTON);
    }
    // What is loaded back is what the defaults-button pass saved: logging off, 5405 s and the
    // unchanged file name.
    AppState loaded;
    set_defaults(loaded);
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_FALSE(loaded.log_enabled);
    EXPECT_EQ(loaded.log_interval_s, 5405u);
    EXPECT_EQ(log_file_name(loaded), stored_name_.c_str());
}

TEST_F(LogSettingsDialogTest, SwitchOnWithAnOwnerOpensTheFileBeforeClosing) {
    LogSettingsDialog dialog(state_, &main_);
    dialog.show();
    // Index 0 chooses the text format; OK with logging on and an owner opens the file, sets the
    // event and updates the owner's status.
    dialog.item_as<QComboBox>(ITEM_LOG_FORMAT)->setCurrentIndex(0);
    click(dialog, ITEM_OK_BUTTON);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_GE(state_.log_file, 0);
    EXPECT_TRUE(std::filesystem::exists(stored_name_));
    EXPECT_TRUE(state_.log_event->is_set());
    EXPECT_EQ(state_.log_format, LogFormat::TEXT);
    // The status shows the interval split as 3725 s was earlier: 01h 02m 05s.
    EXPECT_EQ(log_status(), "Rejestracja do pliku co 01h 02m 05s --> OK");
}

TEST_F(LogSettingsDialogTest, AFileThatCannotBeOpenedKeepsTheDialogOpen) {
    LogSettingsDialog dialog(state_, &main_);
    dialog.show();
    // A file in a folder that does not exist, so opening it must fail.
    const std::string unreachable = files_.file("brak/pomiary.csv");
    type(dialog, ITEM_LOG_FILE_NAME, QString::fromStdString(unreachable));
    click(dialog, ITEM_OK_BUTTON);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "Wybrany plik rejestracji wyników pomiaru jest niedostępny.");
    EXPECT_TRUE(state_.log_enabled);
    // The typed name is kept in the state even though the file stayed closed and the event stayed
    // unset.
    EXPECT_EQ(log_file_name(state_), unreachable.c_str());
    EXPECT_EQ(state_.log_file, -1);
    EXPECT_FALSE(state_.log_event->is_set());
}

// With no owner, the defaults button stores the name in the state but neither opens the file nor
// saves the settings.
TEST_F(LogSettingsDialogTest, WithoutAnOwnerSwitchOnClosesWithoutOpeningOrSaving) {
    LogSettingsDialog dialog(state_, nullptr);
    dialog.show();
    type(dialog, ITEM_LOG_FILE_NAME, QString::fromStdString(files_.file("inny.txt")));
    click(dialog, ITEM_DEFAULTS_BUTTON);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(log_file_name(state_), files_.file("inny.txt").c_str());
    EXPECT_EQ(state_.log_file, -1);
    EXPECT_FALSE(std::filesystem::exists(files_.file("inny.txt")));
    EXPECT_FALSE(settings_saved());
    EXPECT_TRUE(log_status().isEmpty()) << "only an owned dialog updates the main window";
}

TEST_F(LogSettingsDialogTest, TheFileChoiceStartsFromTheStoredNameAndAddsTheExtension) {
    const std::string chosen = files_.file("nowe");
    // The first choice comes with filter index 1, the text filter, and gains its extension; the
    // second already has an extension and keeps it under the CSV filter; the script has no third
    // answer for the third request.
    ScriptedSaveFile save_file({SaveFileChoice{chosen, 1}, SaveFileChoice{chosen + ".dat", 0}});
    LogSettingsDialog dialog(state_, &main_);
    dialog.show();
    type(dialog, ITEM_LOG_FILE_NAME, "/gdzie/indziej");
    QTest::mouseClick(dialog.item(ITEM_LOG_FILE_CHOICE), Qt::LeftButton);
    // "nowe" chosen under the text filter becomes "nowe.txt".
    EXPECT_EQ(text(dialog, ITEM_LOG_FILE_NAME).toStdString(), chosen + ".txt");
    EXPECT_EQ(dialog.item_as<QComboBox>(ITEM_LOG_FORMAT)->currentIndex(), 1) << "the filter sets no format";
    EXPECT_EQ(log_file_name(state_), stored_name_.c_str()) << "nothing is stored before OK";

    click(dialog, ITEM_LOG_FILE_CHOICE);
    EXPECT_EQ(text(dialog, ITEM_LOG_FILE_NAME).toStdString(), chosen + ".dat");
    dialog.item_as<QComboBox>(ITEM_LOG_FORMAT)->setCurrentIndex(0);
    click(dialog, ITEM_LOG_FILE_CHOICE);  // cancelled: the field stays
    EXPECT_EQ(text(dialog, ITEM_LOG_FILE_NAME).toStdString(), chosen + ".dat");

    const auto asked = save_file.asked();
    ASSERT_EQ(asked.size(), 3u);
    // The filter offered first is that of the format chosen in the dialog at that moment.
    EXPECT_EQ(asked[0].selected_filter, LOG_FILTER_CSV);
    EXPECT_EQ(asked[2].selected_filter, LOG_FILTER_TXT);
    for (const SaveFileRequest& request : asked) {
        // Each request starts from the stored name, not from what was typed in the field or chosen
        // before.
        EXPECT_EQ(request.initial_path, stored_name_);
        EXPECT_EQ(request.owner, dialog.handle());
        EXPECT_EQ(request.title, "Wybierz plik logu");
        ASSERT_EQ(request.filters.size(), 3u);
        EXPECT_EQ(request.filters[0].name, "Lista CSV (*.csv)");
        EXPECT_EQ(request.filters[0].pattern, "*.csv");
        EXPECT_EQ(request.filters[1].name, "Plik tekstowy (*.txt)");
        EXPECT_EQ(request.filters[1].pattern, "*.txt");
        EXPECT_EQ(request.filters[2].name, "Wszystkie pliki (*.*)");
        EXPECT_EQ(request.filters[2].pattern, "*.*");
    }
}

TEST_F(LogSettingsDialogTest, CancelAndTheCloseBoxChangeNothing) {
    // Cancel and the window's close box are both checked; each must end with result 0.
    for (const bool close_box : {false, true}) {
        LogSettingsDialog dialog(state_, &main_);
        dialog.show();
        type(dialog, ITEM_LOG_FILE_NAME, "/inny/plik.txt");
        type(dialog, ITEM_LOG_SECONDS, "7");
        dialog.item_as<QComboBox>(ITEM_LOG_FORMAT)->setCurrentIndex(0);
        click(dialog, ITEM_LOG_SWITCH);
        if (close_box) dialog.close();
        else click(dialog, ITEM_CANCEL_BUTTON);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(state_.log_enabled);
        EXPECT_EQ(state_.log_interval_s, 3725u);
        EXPECT_EQ(state_.log_format, LogFormat::LIST);
        EXPECT_EQ(log_file_name(state_), stored_name_.c_str());
        // Switching logging off and then cancelling must not have opened or closed any file.
        EXPECT_EQ(state_.log_file, -1);
    }
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_TRUE(log_status().isEmpty());
    EXPECT_FALSE(settings_saved());
}

// The modal call blocks until the dialog ends, so a repeating timer served by its loop presses OK
// once the dialog is the active modal widget; with logging off, OK sets the no-logging status on
// the owner.
TEST_F(LogSettingsDialogTest, RunsModallyUntilEnded) {
    state_.log_enabled = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<LogSettingsDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) qobject_cast<QPushButton*>(dialog->item(ITEM_OK_BUTTON))->click();
    });
    driver.start();
    EXPECT_EQ(run_log_settings_dialog(state_, &main_), 1);
    EXPECT_EQ(log_status(), "Bez rejestracji do pliku");
}

}  // namespace
