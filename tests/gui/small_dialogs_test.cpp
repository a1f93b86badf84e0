// The history point, colours and About dialogs driven as a user would: typing, buttons,
// keys and the close box, with message boxes, the colour picker and help scripted.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/about_dialog.h"
#include "app/colors_dialog.h"
#include "app/display_control.h"
#include "app/history_point_dialog.h"
#include "state/message_boxes.h"
#include "platform/qt/qt_window_system.h"
#include "platform/registry.h"
#include "settings/registry_settings.h"
#include "settings/settings_saver.h"
#include "state/messages.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"

namespace {
// Request code that an accepted history point leaves in state_.request_code, replacing whatever
// was waiting there.
constexpr std::uint32_t REFRESH_HISTORY = 0x80000;
// WAITING_REQUEST and WAITING_WINDOW are planted before a dialog opens, so a test can tell whether
// the dialog replaced the request (OK), withdrew it (Cancel or close box) or left it alone
// (rejected input).
constexpr std::uint32_t WAITING_REQUEST = 0x30000;
constexpr WindowHandle WAITING_WINDOW = 77;
// Value of each custom colour slot when a new Colours dialog first opens the colour picker.
constexpr std::uint32_t WHITE = 0x00FFFFFF;

// Points the settings store at a temporary folder through VT310_REGISTRY and starts each test from
// default state as the first instance, with message boxes recorded by ScriptedMessageBoxes.
class SmallDialogs : public ::testing::Test {
protected:
    SmallDialogs() {
        // Set before any dialog reads or writes settings; the last argument 1 overwrites a value
        // already in the environment.
        setenv("VT310_REGISTRY", settings_.path().c_str(), 1);
        set_defaults(state_);
        // As first instance the Colours dialog's Defaults button is enabled; the colours tests
        // switch this off where they need to.
        state_.first_instance = true;
    }
    // Removed so the variable does not outlive this fixture's folder.
    ~SmallDialogs() override { unsetenv("VT310_REGISTRY"); }

    // A value of the program's settings key as stored, or none when it was never saved.
    std::optional<std::string> stored(const char* name) const {
        // Without this wait, a value whose save is still pending would read as absent and look
        // like "never saved".
        finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
        RegistryKey key;
        // A key that was never created counts as never saved, the same as a missing value.
        if (registry_open_key(SETTINGS_KEY, key) != REGISTRY_OK) return std::nullopt;
        char buffer[512];
        std::size_t length = 0;
        if (registry_query_value(key, name, buffer, sizeof buffer, length) != REGISTRY_OK) return std::nullopt;
        // Built from the returned length, so a value of raw bytes such as the history minutes
        // compares directly with a std::string of those bytes.
        return std::string(buffer, length);
    }

    void set_points(std::initializer_list<std::uint8_t> values) {
        // Writes from the start of state_.history; slots past the count keep old bytes, which
        // points() ignores. The list must not be longer than history.
        std::copy(values.begin(), values.end(), state_.history.begin());
        state_.history_count = static_cast<std::uint8_t>(values.size());
    }
    std::string points() const {
        // One char per minute, so the list {30, 5} compares equal to std::string{30, 5}.
        return std::string(state_.history.begin(), state_.history.begin() + state_.history_count);
    }

    // QPushButton::click emits clicked as a user's click would; the id must name a push button.
    static void click(TemplateDialog& dialog, int id) { dialog.item_as<QPushButton>(id)->click(); }

    TempFolder settings_;
    QtWindowSystem windows_;
    AppState state_;
    ScriptedMessageBoxes boxes_;
};

// ---- "Dodaj punkt do historii pomiarów"

TEST_F(SmallDialogs, HistoryPointOkAddsOnlyMinutesWithinTheRange) {
    // Valid minutes are 1 to 180 inclusive. "5" is accepted although {30, 5} already holds it, so
    // the list stays unchanged. (char)180 narrows to the same byte that state_.history stores, so
    // the comparison is byte for byte.
    const struct { const char* typed; bool accepted; std::string after; } cases[] = {
        {"1", true, {30, 5, 1}},
        {"180", true, {30, 5, (char)180}},
        {"5", true, {30, 5}},  // already there: nothing added, still refreshed and saved
        {"", false, {30, 5}},
        {"0", false, {30, 5}},
        {"181", false, {30, 5}},
        {"99999999999", false, {30, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh recorder per case, so shown() holds only this case's boxes.
        ScriptedMessageBoxes boxes;
        // Wipes what the previous case saved, so a nullopt below proves that this case saved
        // nothing.
        std::filesystem::remove_all(settings_.path() / "Software");
        set_points({30, 5});
        state_.request_code = WAITING_REQUEST;
        state_.request_window = WAITING_WINDOW;
        HistoryPointDialog dialog(state_, nullptr);
        dialog.show();
        // keyClicks types one character at a time into the edit, as a user does.
        QTest::keyClicks(dialog.item(ITEM_HISTORY_MINUTES), c.typed);
        click(dialog, ITEM_OK_BUTTON);

        EXPECT_EQ(points(), c.after);
        if (c.accepted) {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), 1);
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_EQ(state_.request_code, REFRESH_HISTORY);
            EXPECT_EQ(state_.request_window, NO_WINDOW);
            // OK saves the list at once. The Colours dialog's OK, by contrast, leaves saving to
            // the main window.
            EXPECT_EQ(stored("History"), c.after);
        } else {
            // A rejected entry keeps the dialog open, shows one warning owned by the dialog, and
            // leaves the request, the list and the store untouched.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.item_as<QLineEdit>(ITEM_HISTORY_MINUTES)->text(), c.typed) << "the text stays for a fix";
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].owner, dialog.handle());
            EXPECT_EQ(boxes.shown()[0].text, "Podaj punkt pomiarowy z przedziału 1-180 minut.");
            EXPECT_EQ(boxes.shown()[0].caption, PROGRAM_CAPTION);
            EXPECT_EQ(boxes.shown()[0].flags, MB_OK | MB_ICONWARNING);
            EXPECT_EQ(state_.request_code, WAITING_REQUEST);
            EXPECT_EQ(state_.request_window, WAITING_WINDOW);
            EXPECT_EQ(stored("History"), std::nullopt);
        }
    }
}

// Both ways out end with result 0. They clear the waiting request to code 0 and NO_WINDOW and
// discard the typed "45".
TEST_F(SmallDialogs, HistoryPointCancelAndCloseBoxWithdrawTheWaitingRequest) {
    const std::function<void(HistoryPointDialog&)> ways[] = {
        [](HistoryPointDialog& d) { click(d, ITEM_CANCEL_BUTTON); },
        [](HistoryPointDialog& d) { d.close(); },
    };
    for (const auto& close_it : ways) {
        set_points({30});
        state_.request_code = WAITING_REQUEST;
        state_.request_window = WAITING_WINDOW;
        HistoryPointDialog dialog(state_, nullptr);
        dialog.show();
        QTest::keyClicks(dialog.item(ITEM_HISTORY_MINUTES), "45");
        close_it(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(state_.request_code, 0u);
        EXPECT_EQ(state_.request_window, NO_WINDOW);
        EXPECT_EQ(points(), std::string{30});
        EXPECT_EQ(stored("History"), std::nullopt);
    }
}

TEST_F(SmallDialogs, HistoryPointKeys) {
    // Records help requests instead of opening help, so F1 can be checked.
    RecordedHelp help;
    HistoryPointDialog dialog(state_, nullptr);
    dialog.show();
    dialog.activateWindow();
    // Focus is only meaningful once the window is active; before that focusWidget could be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QWidget* edit = dialog.item(ITEM_HISTORY_MINUTES);
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // F1 asks for context help topic 1320 in the program's help file, owned by the dialog.
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_EQ(help.requests().size(), 1u);
    EXPECT_EQ(help.requests()[0].kind, HelpRequest::CONTEXT);
    EXPECT_EQ(help.requests()[0].topic, 1320);
    EXPECT_EQ(help.requests()[0].owner, dialog.handle());
    EXPECT_EQ(help.requests()[0].file, help_file_path());

    // After typing "x4y5" the edit holds "45", which Return then adds as one point.
    QTest::keyClicks(edit, "x4y5");  // the edit takes digits only
    // Escape does not dismiss this dialog; only Return (OK), Cancel or the close box end it.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(points(), std::string{45});
}

// ---- "Kolory"

class ColorsDialogs : public SmallDialogs {
protected:
    // Builds a main window with a display in the state's colours and puts its handle in
    // state_.display_window, which is where the dialog's OK sends the new colours.
    ColorsDialogs() : main_(main_window_template(), nullptr) {
        state_.colors = {0x0000FFFF, 0x00000000};
        main_display_ = create_display(main_, {ITEM_DISPLAY, 6, 16, 243, 52, state_.colors[0], state_.colors[1], "", 36, 1, 1, 20});
        state_.display_window = main_display_->handle();
    }
    TemplateDialog main_;
    DisplayControl* main_display_ = nullptr;
};

TEST_F(ColorsDialogs, OpensWithAPreviewInTheCurrentColours) {
    // Defaults is enabled only in the first instance.
    for (const bool first_instance : {true, false}) {
        state_.first_instance = first_instance;
        ColorsDialog dialog(state_, nullptr);
        EXPECT_EQ(dialog.item(ITEM_DEFAULTS_BUTTON)->isEnabled(), first_instance);
    }
    ColorsDialog dialog(state_, nullptr);
    // The preview shows fixed content in the current colours: "PR" in Courier New.
    const DisplayState& preview = dialog.preview()->state();
    EXPECT_EQ(preview.text, "PR");
    EXPECT_EQ(preview.format, 1u);
    EXPECT_EQ(preview.text_color, 0x0000FFFFu);
    EXPECT_EQ(preview.back_color, 0x00000000u);
    EXPECT_EQ(preview.face, "Courier New");
    EXPECT_EQ(preview.height, 360);
    EXPECT_EQ(preview.style, 1);
    EXPECT_EQ(preview.capacity, 3);
    EXPECT_EQ(dialog.preview()->property("window_layer_item").toInt(), ITEM_PREVIEW);
    // Painted as a user sees it: yellow letters on black.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage painted = dialog.preview()->grab().toImage();
    const QPoint middle = painted.rect().center();
    // Row 4 of the middle column lies above the letters, so it shows the back colour.
    EXPECT_EQ(painted.pixelColor(middle.x(), 4), QColor(Qt::black));
    int yellow = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) yellow += painted.pixelColor(x, y) == QColor(Qt::yellow);
    // More than 20 pixels in the text colour proves that letters were drawn, not just the
    // background.
    EXPECT_GT(yellow, 20);
    // The table's display row, which only the dialog itself creates.
    for (const ControlTemplate& row : colors_template().controls)
        if (row.kind == ControlKind::DISPLAY) {
            // The preview's size and place, converted back to dialog units, must match the
            // template row exactly.
            EXPECT_EQ(dialog.to_dialog_units(dialog.preview()->geometry()), QRect(row.x, row.y, row.width, row.height));
        }
}

TEST_F(ColorsDialogs, AChosenColourReachesTheMainDisplayOnlyOnOk) {
    const struct { int button; int which; } cases[] = {{ITEM_TEXT_COLOR_BUTTON, 0}, {ITEM_BACK_COLOR_BUTTON, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        state_.colors = {0x0000FFFF, 0x00000000};
        // The picker answers once, with 0x00123456.
        ScriptedColors picker({0x00123456});
        ColorsDialog dialog(state_, nullptr);
        dialog.show();
        click(dialog, c.button);
        ASSERT_EQ(picker.asked().size(), 1u);
        // The picker opens on the colour the button edits: index 0 is the text colour and index 1
        // the back colour.
        EXPECT_EQ(picker.asked()[0].initial, state_.colors[c.which]);
        const DisplayState& preview = dialog.preview()->state();
        EXPECT_EQ(c.which == 0 ? preview.text_color : preview.back_color, 0x00123456u);
        EXPECT_EQ(main_display_->state().text_color, 0x0000FFFFu) << "nothing applied before O&K";
        EXPECT_EQ(main_display_->state().back_color, 0x00000000u);

        click(dialog, ITEM_OK_BUTTON);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 1);
        // For which == 1 only the back colour changes, giving {0x0000FFFF, 0x00123456}.
        const std::array<std::uint32_t, 2> expected =
            c.which == 0 ? std::array<std::uint32_t, 2>{0x00123456, 0} : std::array<std::uint32_t, 2>{0x0000FFFF, 0x00123456};
        EXPECT_EQ(state_.colors, expected);
        EXPECT_EQ(main_display_->state().text_color, expected[0]);
        EXPECT_EQ(main_display_->state().back_color, expected[1]);
        EXPECT_EQ(stored("Colors"), std::nullopt) << "O&K leaves saving to the main window";
        // Puts the main display's colours back by message. The next case resets state_.colors but
        // not the display.
        windows().send_message(main_display_->handle(), {DISPLAY_SET_COLOR, 0, 0x0000FFFF, {}});
        windows().send_message(main_display_->handle(), {DISPLAY_SET_COLOR, 1, 0x00000000, {}});
    }
}

TEST_F(ColorsDialogs, CancelCloseBoxAndACancelledPickerChangeNothing) {
    const std::function<void(ColorsDialog&)> ways[] = {
        [](ColorsDialog& d) { click(d, ITEM_CANCEL_BUTTON); },
        [](ColorsDialog& d) { d.close(); },
    };
    for (const auto& close_it : ways) {
        // The first pick returns a colour; the second returns nullopt, as a cancelled picker does.
        ScriptedColors picker({0x00123456, std::nullopt});
        ColorsDialog dialog(state_, nullptr);
        dialog.show();
        click(dialog, ITEM_TEXT_COLOR_BUTTON);
        click(dialog, ITEM_BACK_COLOR_BUTTON);  // the picker is cancelled this time
        EXPECT_EQ(dialog.preview()->state().text_color, 0x00123456u);
        // The cancelled pick leaves the back colour as it was.
        EXPECT_EQ(dialog.preview()->state().back_color, 0x00000000u);
        close_it(dialog);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        // Closing or cancelling throws away the picked text colour, both in the state and on the
        // main display.
        EXPECT_EQ(state_.colors, (std::array<std::uint32_t, 2>{0x0000FFFF, 0x00000000}));
        EXPECT_EQ(main_display_->state().text_color, 0x0000FFFFu);
        EXPECT_EQ(stored("Colors"), std::nullopt);
    }
}

TEST_F(ColorsDialogs, DefaultsAppliesAndSaves) {
    ScriptedColors picker({0x00010203});
    ColorsDialog dialog(state_, nullptr);
    dialog.show();
    click(dialog, ITEM_BACK_COLOR_BUTTON);
    // Defaults ends the dialog with result 1 and keeps the picked colours: {0x0000FFFF,
    // 0x00010203}. It does not use a fixed set.
    click(dialog, ITEM_DEFAULTS_BUTTON);
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(state_.colors, (std::array<std::uint32_t, 2>{0x0000FFFF, 0x00010203}));
    EXPECT_EQ(main_display_->state().back_color, 0x00010203u);
    // Starting the reload from defaults means matching colours can only have come from the store.
    AppState reloaded;
    set_defaults(reloaded);
    finish_settings_saves(std::chrono::seconds(20));  // the windows save on a thread of their own
    ASSERT_EQ(load_settings(reloaded), SettingsLoad::LOADED);
    EXPECT_EQ(reloaded.colors, state_.colors);
}

TEST_F(ColorsDialogs, SecondInstanceAndRegistrationStillApplyWithOk) {
    // Cases: a second instance with a display, and a first instance with no display window.
    const struct { bool instance; bool with_display; } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        state_.first_instance = c.instance;
        state_.display_window = c.with_display ? main_display_->handle() : NO_WINDOW;
        state_.colors = {0x0000FFFF, 0x00000000};
        ScriptedColors picker({0x00ABCDEF});
        ColorsDialog dialog(state_, nullptr);
        dialog.show();
        click(dialog, ITEM_TEXT_COLOR_BUTTON);
        click(dialog, ITEM_OK_BUTTON);
        EXPECT_EQ(dialog.result(), 1);
        EXPECT_EQ(state_.colors[0], 0x00ABCDEFu);
        // With no display window, OK still updates the state but nothing reaches the main display.
        EXPECT_EQ(main_display_->state().text_color, c.with_display ? 0x00ABCDEFu : 0x0000FFFFu);
        windows().send_message(main_display_->handle(), {DISPLAY_SET_COLOR, 0, 0x0000FFFF, {}});
    }
}

TEST_F(ColorsDialogs, EveryOpeningStartsWithWhiteCustomColours) {
    // A picker that, as a user would, adds a custom colour each time it is opened.
    std::vector<CustomColors> seen;
    // Each call records the custom colours it was given, writes 0x00000080 into slot seen.size() %
    // 16, and cancels. The first call writes slot 1.
    const ColorHandler previous = install_color_handler([&](const ColorRequest& request) -> std::optional<std::uint32_t> {
        seen.push_back(*request.custom);
        (*request.custom)[seen.size() % 16] = 0x00000080;
        return std::nullopt;
    });
    // Two openings of two pickings each make four calls.
    for (int opening = 0; opening < 2; ++opening) {
        ColorsDialog dialog(state_, nullptr);
        dialog.show();
        click(dialog, ITEM_TEXT_COLOR_BUTTON);
        click(dialog, ITEM_BACK_COLOR_BUTTON);
        click(dialog, ITEM_CANCEL_BUTTON);
    }
    // Restores the earlier handler so later tests get their own picker.
    install_color_handler(previous);
    CustomColors white;
    white.fill(WHITE);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], white);
    // The change from the first picking is still there at the second picking of the same opening.
    EXPECT_NE(seen[1], white) << "kept between two pickings of one opening";
    // A new opening starts from all-white slots again.
    EXPECT_EQ(seen[2], white);
}

// ---- "O programie"

TEST_F(SmallDialogs, AboutEndsWithOneOnOkAndZeroOnTheCloseBox) {
    AboutDialog ok(state_, nullptr);
    ok.show();
    // Escape leaves the About dialog open.
    QTest::keyClick(&ok, Qt::Key_Escape);
    EXPECT_TRUE(ok.isVisible());
    click(ok, ITEM_OK_BUTTON);
    EXPECT_FALSE(ok.isVisible());
    EXPECT_EQ(ok.result(), 1);

    AboutDialog closed(state_, nullptr);
    closed.show();
    closed.close();
    EXPECT_FALSE(closed.isVisible());
    EXPECT_EQ(closed.result(), 0);
}

// ---- run_*_dialog: modal, with the answer of the dialog

TEST_F(SmallDialogs, RunFunctionsShowTheDialogModallyAndReturnItsResult) {
    ScriptedColors picker;
    // Each case gives a run function that blocks until its dialog ends, the action taken on the
    // dialog, and the value run must return.
    const struct {
        const char* name;
        std::function<int()> run;
        std::function<void(TemplateDialog&)> act;
        int result;
    } cases[] = {
        {"history", [&] { return run_history_point_dialog(state_, nullptr); },
         [](TemplateDialog& d) {
             QTest::keyClicks(d.item(ITEM_HISTORY_MINUTES), "12");
             click(d, ITEM_OK_BUTTON);
         },
         1},
        {"history closed", [&] { return run_history_point_dialog(state_, nullptr); }, [](TemplateDialog& d) { d.close(); }, 0},
        {"colors", [&] { return run_colors_dialog(state_, nullptr); }, [](TemplateDialog& d) { click(d, ITEM_OK_BUTTON); }, 1},
        {"colors cancelled", [&] { return run_colors_dialog(state_, nullptr); },
         [](TemplateDialog& d) { click(d, ITEM_CANCEL_BUTTON); }, 0},
        {"about", [&] { return run_about_dialog(state_, nullptr); }, [](TemplateDialog& d) { click(d, ITEM_OK_BUTTON); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool acted = false;
        // run_*_dialog blocks in a modal loop, so the dialog is driven from a timer. The timer
        // finds the dialog as the active modal widget and retries every 10 ms until it is shown.
        std::function<void()> drive = [&] {
            auto* dialog = qobject_cast<TemplateDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                QTimer::singleShot(10, drive);  // not shown yet
                return;
            }
            // acted proves that the action ended the dialog, not something else.
            acted = true;
            c.act(*dialog);
        };
        // A 0 ms single shot fires only once an event loop runs, which here is the dialog's modal
        // loop inside c.run().
        QTimer::singleShot(0, drive);
        EXPECT_EQ(c.run(), c.result);
        EXPECT_TRUE(acted);
    }
}
}  // namespace
