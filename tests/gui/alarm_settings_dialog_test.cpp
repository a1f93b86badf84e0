// "Alarmy" driven as a user would, by the keyboard, with message boxes scripted; and the main
// window's menu putting what it confirms in force in the running station.
#include "weather/alarm_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include "platform/message_box.h"
#include "platform/qt/qt_window_system.h"
#include "state/menus.h"
#include "tests/gui/gui_wait.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/gui/modal_script.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"

namespace {

// The six value fields, in the same order as the `on` array below, so that FIELDS[i] is checked
// against on[i].
constexpr int FIELDS[] = {ITEM_ALARM_STORM_WARNING, ITEM_ALARM_STORM_CRITICAL, ITEM_ALARM_RISE_TENTHS,
                          ITEM_ALARM_STOPPED_MINUTES, ITEM_ALARM_HIGH_TENTHS, ITEM_ALARM_LOW_TENTHS};

// Each test gets a Polish locale, a Qt window system and recorded message boxes; `boxes_.shown()`
// returns every box raised during the test, in order.
class AlarmSettingsDialogTest : public ::testing::Test {
protected:
    static QString text(TemplateDialog& dialog, int id) { return dialog.item_as<QLineEdit>(id)->text(); }
    // Selecting all the text before the key clicks makes the typed text replace the field's
    // content instead of adding to it, so typing "2,5" over "2,75" leaves "2,5".
    static void type(TemplateDialog& dialog, int id, const QString& typed) {
        QLineEdit* field = dialog.item_as<QLineEdit>(id);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
    }
    static bool checked(TemplateDialog& dialog, int id) { return dialog.item_as<QCheckBox>(id)->isChecked(); }

    // The Polish locale makes figures use a decimal comma, both in what the dialog shows and in
    // what the tests type.
    ScopedLocale locale_{"pl_PL.UTF-8"};
    QtWindowSystem windows_;
    ScriptedMessageBoxes boxes_;
};

TEST_F(AlarmSettingsDialogTest, OpensWithTheSettingsAndEachSwitchEnablesItsFields) {
    AlarmSettings settings;
    settings.low_tenths = 9805;
    AlarmSettingsDialog dialog(settings, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Alarmy");
    // Tenths are shown divided by ten with the locale's comma; for example, low_tenths 9805 reads
    // "980,5". The high field shows nothing here.
    EXPECT_EQ(text(dialog, ITEM_ALARM_STORM_WARNING), "3,0");
    EXPECT_EQ(text(dialog, ITEM_ALARM_STORM_CRITICAL), "6,0");
    EXPECT_EQ(text(dialog, ITEM_ALARM_RISE_TENTHS), "6,0");
    EXPECT_EQ(text(dialog, ITEM_ALARM_STOPPED_MINUTES), "10");
    EXPECT_EQ(text(dialog, ITEM_ALARM_HIGH_TENTHS), "");
    EXPECT_EQ(text(dialog, ITEM_ALARM_LOW_TENTHS), "980,5");
    // Only the high threshold starts disabled; the low field is enabled with its 980,5.
    const bool on[] = {true, true, true, true, false, true};
    for (std::size_t i = 0; i < std::size(FIELDS); ++i) EXPECT_EQ(dialog.item(FIELDS[i])->isEnabled(), on[i]) << FIELDS[i];

    // The switch is a key away: Space on the check box with the focus.
    QWidget* high = dialog.item(ITEM_ALARM_HIGH);
    high->setFocus();
    // Space toggles the check box that has the focus; turning the high switch on enables its
    // threshold field.
    QTest::keyClick(high, Qt::Key_Space);
    EXPECT_TRUE(checked(dialog, ITEM_ALARM_HIGH));
    EXPECT_TRUE(dialog.item(ITEM_ALARM_HIGH_TENTHS)->isEnabled());
    // Clicking the storm switch turns it off and disables both storm thresholds at once.
    QTest::mouseClick(dialog.item(ITEM_ALARM_STORM), Qt::LeftButton);
    EXPECT_FALSE(dialog.item(ITEM_ALARM_STORM_WARNING)->isEnabled());
    EXPECT_FALSE(dialog.item(ITEM_ALARM_STORM_CRITICAL)->isEnabled());
}

// A figure it cannot read exactly is refused aloud, the dialog stays open on that field, and
// nothing is chosen; mended, Enter takes every field.
TEST_F(AlarmSettingsDialogTest, BadInputIsRefusedWithTheFieldNamedAndGoodInputTaken) {
    AlarmSettingsDialog dialog(AlarmSettings{}, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    type(dialog, ITEM_ALARM_STORM_WARNING, "2,75");
    // "2,75" has a hundredth that a tenths value cannot hold, so Return raises exactly one error
    // box that names the field.
    QTest::keyClick(dialog.item(ITEM_ALARM_STORM_WARNING), Qt::Key_Return);
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_NE(boxes_.shown()[0].text.find("próg ostrzeżenia o burzy"), std::string::npos) << boxes_.shown()[0].text;
    EXPECT_EQ(boxes_.shown()[0].flags & MB_ICONERROR, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.chosen());
    // The refused field gets the focus back, so the user can type over it straight away.
    EXPECT_EQ(QApplication::focusWidget(), dialog.item(ITEM_ALARM_STORM_WARNING));

    type(dialog, ITEM_ALARM_STORM_WARNING, "2,5");  // typed over the selected refused text
    dialog.item(ITEM_ALARM_LOW)->setFocus();
    // Space turns on the low switch, so the low field accepts 985.
    QTest::keyClick(dialog.item(ITEM_ALARM_LOW), Qt::Key_Space);
    type(dialog, ITEM_ALARM_LOW_TENTHS, "985");
    type(dialog, ITEM_ALARM_STOPPED_MINUTES, "30");
    QTest::keyClick(dialog.item(ITEM_ALARM_STOPPED_MINUTES), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    // Only three values differ from the defaults: 2,5 becomes 25 tenths, 985 becomes 9850 tenths,
    // and 30 minutes is taken as typed.
    AlarmSettings expected;
    expected.storm_warning_tenths = 25;
    expected.stopped_minutes = 30;
    expected.low_tenths = 9850;
    ASSERT_TRUE(dialog.chosen());
    EXPECT_EQ(*dialog.chosen(), expected);
    // The corrected input raised no further box.
    EXPECT_EQ(boxes_.shown().size(), 1u);
}

TEST_F(AlarmSettingsDialogTest, F1OnAFieldShowsItsTopic) {
    RecordedHelp help;
    AlarmSettingsDialog dialog(AlarmSettings{}, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const struct { int item; int topic; } cases[] = {
        {ITEM_ALARM_STORM_CRITICAL, 1400}, {ITEM_ALARM_RISE_TENTHS, 1410}, {ITEM_ALARM_STOPPED_MINUTES, 1420},
        {ITEM_ALARM_LOW, 1430},
    };
    for (const auto& c : cases) {
        QWidget* control = dialog.item(c.item);
        // Some controls may be disabled, and a disabled widget cannot take the focus, so each one
        // is enabled before F1 is pressed.
        control->setEnabled(true);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_F1);
        ASSERT_FALSE(help.requests().empty());
        EXPECT_EQ(help.requests().back().kind, HelpRequest::CONTEXT);
        EXPECT_EQ(help.requests().back().topic, c.topic) << c.item;
    }
}

// Runs the real main window against the simulator, with the station whose settings the menu
// changes.
class AlarmSettingsMenuTest : public MainWindowFixture {};

// What the dialog confirms is in force in the running station at once; cancelled, nothing is.
TEST_F(AlarmSettingsMenuTest, TheMenuPutsTheConfirmedSettingsInForce) {
    ASSERT_TRUE(sim.start(com_link(1)));
    open();
    ASSERT_TRUE(window->menu_action(MENU_ALARMS));
    EXPECT_EQ(window->menu_action(MENU_ALARMS)->text(), "&Alarmy…");
    {
        // The script acts on the modal dialog titled "Alarmy" when trigger() opens it; finished()
        // confirms that the step ran.
        ModalScript script;
        script.then("Alarmy", [](QWidget* dialog) { ModalScript::press(dialog, "&Anuluj"); });
        window->menu_action(MENU_ALARMS)->trigger();
        EXPECT_TRUE(script.finished());
    }
    // A cancelled dialog leaves the station's settings at their defaults.
    EXPECT_EQ(station.alarm_settings(), AlarmSettings{});
    {
        ModalScript script;
        script.then("Alarmy", [](QWidget* dialog) {
            // Clicking the check box whose text contains "wzrost" flips rapid_rise, which is the
            // only change from the defaults that the test expects.
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                if (box->text().contains("wzrost")) box->click();
            ModalScript::press(dialog, "O&K");
        });
        window->menu_action(MENU_ALARMS)->trigger();
        EXPECT_TRUE(script.finished());
    }
    AlarmSettings expected;
    expected.rapid_rise = false;
    EXPECT_EQ(station.alarm_settings(), expected);
}

}  // namespace
