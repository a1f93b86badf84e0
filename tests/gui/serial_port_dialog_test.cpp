// "Port szeregowy" with pseudo-terminals linked in as COM ports, message boxes scripted and
// a private settings store.
#include "settings/serial_port_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <vector>

#include "link/ports.h"
#include "platform/qt/qt_window_system.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "tests/support/pty_peer.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/stored_settings.h"
#include "tests/support/temp_folder.h"

namespace {

// Warning shown when the chosen port cannot be opened.
constexpr const char* BUSY = "Wybrany port szeregowy jest już zajęty.";

class SerialPortDialogTest : public ::testing::Test {
protected:
    // Ports and stored settings both resolve into temporary folders, so no real device or saved
    // configuration is touched.
    SerialPortDialogTest() {
        setenv("VT310_PORTS", links_.path().c_str(), 1);
        setenv("VT310_REGISTRY", settings_.path().c_str(), 1);
        // COM3, COM4, COM5 and COM10 link to pseudo-terminals; COM10 is there to show the text
        // ordering of the list.
        for (int n : {3, 4, 5, 10}) {
            peers_.push_back(std::make_unique<PtyPeer>());
            std::filesystem::create_symlink(peers_.back()->device(), links_.file("COM" + std::to_string(n)));
        }
        set_defaults(state_);
        // A first instance enables the Defaults button.
        state_.first_instance = true;
    }
    ~SerialPortDialogTest() override {
        // The variables point at folders that are removed with the fixture, so they are cleared
        // for later tests.
        unsetenv("VT310_PORTS");
        unsetenv("VT310_REGISTRY");
    }

    static QComboBox* list(SerialPortDialog& dialog) { return dialog.item_as<QComboBox>(ITEM_PORT_LIST); }
    static std::vector<std::string> entries(SerialPortDialog& dialog) {
        std::vector<std::string> texts;
        for (int i = 0; i < list(dialog)->count(); ++i) texts.push_back(list(dialog)->itemText(i).toStdString());
        return texts;
    }
    // Selects COMn as a user would pick it from the open list.
    static void select(SerialPortDialog& dialog, int n) {
        // Each list entry's data holds its port number. The fatal assertion in this void helper
        // aborts only the helper, not the test.
        const int index = list(dialog)->findData(n);
        ASSERT_GE(index, 0) << "COM" << n << " is not listed";
        list(dialog)->setCurrentIndex(index);
    }
    static void click(SerialPortDialog& dialog, int id) { dialog.item_as<QPushButton>(id)->click(); }
    // The listed text has the form "COMn (path of its link)".
    std::string entry(int n) const { return "COM" + std::to_string(n) + " (" + links_.file("COM" + std::to_string(n)) + ")"; }

    TempFolder links_;
    TempFolder settings_;
    std::vector<std::unique_ptr<PtyPeer>> peers_;
    QtWindowSystem windows_;
    AppState state_;
    ScriptedMessageBoxes boxes_;
};

// The machine's own serial ports may be listed too; only the linked ones are known here.
bool listed(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(SerialPortDialogTest, FirstStartListsEveryPortThatCanBeOpenedAndNoCurrentPort) {
    // Opening COM4 here makes it busy, so the dialog must leave it out of the list.
    SerialPort held = open_port(4);  // another program has it
    ASSERT_TRUE(held.is_open());
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    const auto texts = entries(dialog);
    EXPECT_TRUE(listed(texts, entry(3)));
    EXPECT_FALSE(listed(texts, entry(4)));
    EXPECT_TRUE(listed(texts, entry(5)));
    EXPECT_TRUE(listed(texts, entry(10)));
    // Sorted as text: COM10 comes before COM3.
    const auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at(entry(10)), at(entry(3)));
    EXPECT_LT(at(entry(3)), at(entry(5)));
    // Only the "COMn" part before the space is compared, because that part alone decides the
    // order.
    EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
    }));
    // With no current port, nothing is preselected.
    EXPECT_EQ(list(dialog)->currentIndex(), -1);
    EXPECT_EQ(list(dialog)->itemData(list(dialog)->findText(QString::fromStdString(entry(5)))).toInt(), 5);
    EXPECT_TRUE(dialog.item_as<QLabel>(ITEM_CURRENT_PORT)->text().isEmpty());
}

TEST_F(SerialPortDialogTest, TheOpenListShowsWholeEntriesAndTheClosedBoxKeepsItsSize) {
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    QComboBox* ports = list(dialog);
    ASSERT_GT(ports->count(), 0);
    const int closed_width = ports->width();
    int widest = 0;
    for (int i = 0; i < ports->count(); ++i) widest = std::max(widest, ports->fontMetrics().horizontalAdvance(ports->itemText(i)));
    // The test needs an entry wider than the closed box, or it would prove nothing.
    ASSERT_GT(widest, closed_width) << "the entries fit the closed box: nothing to show";
    ports->showPopup();
    EXPECT_GE(ports->view()->viewport()->width(), widest);
    ports->hidePopup();
    // Only the popup widens to fit the entries; the closed box keeps its width.
    EXPECT_EQ(ports->width(), closed_width);
}

TEST_F(SerialPortDialogTest, TheCurrentPortIsShownButNotListed) {
    state_.port_number = 3;
    // The port held here stands for the one in use. It is shown as the current port and left out
    // of the list, while the others remain.
    SerialPort in_use = open_port(3);  // the communication thread holds it
    SerialPortDialog dialog(state_, nullptr);
    EXPECT_EQ(dialog.item_as<QLabel>(ITEM_CURRENT_PORT)->text(), "COM3");
    EXPECT_FALSE(listed(entries(dialog), entry(3)));
    EXPECT_TRUE(listed(entries(dialog), entry(4)));

    // Port 2000 is out of the list's range, so no current port is shown.
    state_.port_number = 2000;
    SerialPortDialog far(state_, nullptr);
    EXPECT_TRUE(far.item_as<QLabel>(ITEM_CURRENT_PORT)->text().isEmpty()) << "beyond the list's range";
}

TEST_F(SerialPortDialogTest, OkWithNothingSelectedDoesNothing) {
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    click(dialog, ITEM_OK_BUTTON);
    // With nothing selected, neither OK nor Defaults closes the dialog, changes the state, shows a
    // box or stores anything.
    click(dialog, ITEM_DEFAULTS_BUTTON);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(state_.port_number, NO_VALUE);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_FALSE(setting_stored("Port"));
}

TEST_F(SerialPortDialogTest, ChoosingAFreePortStoresIt) {
    state_.port_number = 3;
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    select(dialog, 5);
    click(dialog, ITEM_OK_BUTTON);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    // OK only sets the port in the state; storing it is left to Defaults.
    EXPECT_EQ(state_.port_number, 5);
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_FALSE(setting_stored("Port")) << "OK alone saves nothing";
}

TEST_F(SerialPortDialogTest, APortTakenAfterListingIsRefusedWithAWarning) {
    state_.port_number = 3;
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    select(dialog, 5);
    // The port is taken after the list was built, so the check happens again when OK is pressed.
    SerialPort taken = open_port(5);
    ASSERT_TRUE(taken.is_open());
    click(dialog, ITEM_OK_BUTTON);
    EXPECT_TRUE(dialog.isVisible());
    // A refused choice keeps the previous port and the open dialog.
    EXPECT_EQ(state_.port_number, 3);
    const auto shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, BUSY);
    EXPECT_EQ(shown[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(shown[0].owner, dialog.handle());
}

TEST_F(SerialPortDialogTest, DefaultsOnlyForAFirstInstance) {
    for (const bool first_instance : {true, false}) {
        state_.first_instance = first_instance;
        SerialPortDialog dialog(state_, nullptr);
        EXPECT_EQ(dialog.item(ITEM_DEFAULTS_BUTTON)->isEnabled(), first_instance);
    }
}

TEST_F(SerialPortDialogTest, DefaultsSaveThePortOnlyOnceItIsTaken) {
    SerialPortDialog dialog(state_, nullptr);
    dialog.show();
    select(dialog, 5);
    {
        SerialPort taken = open_port(5);
        click(dialog, ITEM_DEFAULTS_BUTTON);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(boxes_.shown()[0].text, BUSY);
        EXPECT_FALSE(setting_stored("Port"));
        EXPECT_EQ(state_.port_number, NO_VALUE);
    }
    click(dialog, ITEM_DEFAULTS_BUTTON);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    AppState loaded;
    set_defaults(loaded);
    // The settings are saved on another thread; this waits up to 20 seconds, then loads them into
    // a fresh state to check the stored port.
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(loaded), SettingsLoad::LOADED);
    EXPECT_EQ(loaded.port_number, 5);
}

TEST_F(SerialPortDialogTest, CancelAndTheCloseBoxChangeNothing) {
    state_.port_number = 3;
    for (const bool close_box : {false, true}) {
        SerialPortDialog dialog(state_, nullptr);
        dialog.show();
        select(dialog, 5);
        // The close box and Cancel must both end with result 0 and leave the state and the stored
        // settings unchanged.
        if (close_box) dialog.close();
        else click(dialog, ITEM_CANCEL_BUTTON);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(state_.port_number, 3);
    }
    EXPECT_FALSE(setting_stored("Port"));
}

TEST_F(SerialPortDialogTest, RunsModallyUntilEnded) {
    QTimer driver;
    driver.setInterval(10);
    // run_serial_port_dialog blocks until the dialog ends, so a timer polls every 10 ms for the
    // modal dialog and then picks COM4 and presses OK from inside the dialog's event loop.
    QObject::connect(&driver, &QTimer::timeout, [] {
        auto* dialog = qobject_cast<SerialPortDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        auto* ports = dialog->item_as<QComboBox>(ITEM_PORT_LIST);
        ports->setCurrentIndex(ports->findData(4));
        dialog->item_as<QPushButton>(ITEM_OK_BUTTON)->click();
    });
    driver.start();
    EXPECT_EQ(run_serial_port_dialog(state_, nullptr), 1);
    EXPECT_EQ(state_.port_number, 4);
}

}  // namespace
