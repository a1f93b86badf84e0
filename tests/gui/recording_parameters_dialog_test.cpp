// "Parametry rejestracji" against the simulator, its jobs stepped by hand: what the read fills
// in, the interval's range, the request each mode places, and a write the instrument refuses.
#include "memory/recording_parameters_dialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "platform/qt/qt_window_system.h"
#include "platform/qt/up_down_control.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/gui/stepped_link.h"
#include "tests/support/scripted_choices.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_folder.h"
#include "tools/vt310-sim/simulator.h"

namespace {
using namespace std::chrono_literals;

// The controls a job locks and unlocks together; Cancel is left out because it stays enabled while
// a request is pending.
constexpr int EDITABLE[] = {ITEM_RECORDING_INTERVAL, ITEM_RECORDING_INTERVAL_SPIN, ITEM_MODE_OFF,
                            ITEM_MODE_BLOCKING,      ITEM_MODE_CONTINUOUS,         ITEM_OK_BUTTON};
// Expected text of the error box for any refused interval, whether out of range or empty.
const char* const RANGE_MESSAGE = "Interwał rejestracji musi zawierać się w przedziale od 1 do 1440 minut!";

class RecordingParametersDialogTest : public ::testing::Test {
protected:
    // The port files are looked up in the temporary folder, and the C locale keeps the formatting
    // the assertions compare against fixed; port 1 matches the COM1 file that connect() starts the
    // simulator on.
    RecordingParametersDialogTest() {
        setenv("VT310_PORTS", ports.path().c_str(), 1);
        setenv("LC_ALL", "C", 1);
        set_defaults(state);
        state.port_number = 1;
    }

    // Stores `records` records a day apart and puts the clock back to the computer's.
    void fill(int records, std::uint16_t mode) {
        // Moving the clock back first means that advancing by the same span records one entry per
        // day and ends at the computer's time; fill(2048, 1), for example, goes 2048 days back and
        // then 2048 days forward.
        sim.set_recording(1440, mode);
        sim.set_clock_offset(-std::chrono::hours(24) * records);
        sim.advance_time(std::chrono::hours(24) * records);
    }
    void connect() {
        // These are fatal assertions inside a void helper, so callers wrap connect() in
        // ASSERT_NO_FATAL_FAILURE to stop the test when they fail.
        ASSERT_TRUE(sim.start(ports.file("COM1")));
        ASSERT_TRUE(link.open(1));
    }
    // Opens the dialog and lets the read job fill it.
    std::unique_ptr<RecordingParametersDialog> open_filled() {
        auto dialog = std::make_unique<RecordingParametersDialog>(state, nullptr);
        dialog->show();
        // Showing the dialog places the read request; one link step runs that job, and the events
        // are then served until OK is enabled, which marks the end of the read.
        EXPECT_TRUE(link.step());
        EXPECT_TRUE(serve_until([&] { return dialog->item(ITEM_OK_BUTTON)->isEnabled(); }));
        return dialog;
    }
    static std::string text(const RecordingParametersDialog& dialog, int id) {
        // A null from item_as<QLabel> means the item is the interval's line edit, so its text is
        // read instead.
        if (auto* label = dialog.item_as<QLabel>(id)) return label->text().toStdString();
        return dialog.item_as<QLineEdit>(id)->text().toStdString();
    }
    static void type_interval(RecordingParametersDialog& dialog, const QString& typed) {
        auto* field = dialog.item_as<QLineEdit>(ITEM_RECORDING_INTERVAL);
        // Clearing first makes the typed keys replace the old value instead of adding to it; the
        // keys go through the field's own input handling.
        field->clear();
        QTest::keyClicks(field, typed);
    }
    static void click(RecordingParametersDialog& dialog, int id) {
        // The cast to QAbstractButton covers both the push buttons and the mode radio buttons.
        qobject_cast<QAbstractButton*>(dialog.item(id))->click();
    }
    static bool editable(const RecordingParametersDialog& dialog) {
        return std::all_of(std::begin(EDITABLE), std::end(EDITABLE), [&](int id) { return dialog.item(id)->isEnabled(); });
    }
    static bool locked(const RecordingParametersDialog& dialog) {
        // editable and locked are not opposites: in a mixed state both are false, so the tests
        // check whichever one they expect.
        return std::none_of(std::begin(EDITABLE), std::end(EDITABLE), [&](int id) { return dialog.item(id)->isEnabled(); });
    }
    std::pair<std::uint32_t, WindowHandle> request() {
        // The request code and window are read under state.lock because the link side reads and
        // clears them too.
        std::lock_guard lock(state.lock);
        return {state.request_code, state.request_window};
    }

    TempFolder ports;
    QtWindowSystem qt_windows;
    ScriptedMessageBoxes boxes;
    // state is declared before link because link is built from it and members are initialized in
    // declaration order.
    AppState state;
    sim::Simulator sim;
    SteppedLink link{state};
};

TEST_F(RecordingParametersDialogTest, OpensLockedAndAsksForTheParameters) {
    RecordingParametersDialog dialog(state, nullptr);
    dialog.show();
    // Before any job has run, the interval shows a placeholder and no mode is chosen.
    EXPECT_EQ(text(dialog, ITEM_RECORDING_INTERVAL), "????");
    EXPECT_EQ(text(dialog, ITEM_DIALOG_STATUS), "Trwa odczyt parametrów...");
    EXPECT_TRUE(locked(dialog));
    EXPECT_TRUE(dialog.item(ITEM_CANCEL_BUTTON)->isEnabled());
    for (int id : {ITEM_MODE_OFF, ITEM_MODE_BLOCKING, ITEM_MODE_CONTINUOUS})
        EXPECT_FALSE(dialog.item_as<QRadioButton>(id)->isChecked());
    // Opening the dialog alone places the read request, owned by the dialog's window.
    EXPECT_EQ(request(), std::make_pair(request_code_for(JOB_SHOW_RECORDING_PARAMETERS), dialog.handle()));

    // Escape does nothing; the close box withdraws the request.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    // Closing returns 0 and withdraws the pending request, which leaves a code of 0 and NO_WINDOW.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(request(), std::make_pair(0u, NO_WINDOW));
}

// The expected figures imply that 4096 records fill the memory and that the percentage is rounded
// down: 2048 gives 50%, 4095 gives 99% rather than 100%, and 4096 + 17 has wrapped and shows 100%.
TEST_F(RecordingParametersDialogTest, TheReadFillsIntervalModeAndHowFullTheMemoryIs) {
    const struct {
        const char* what;
        std::function<void()> setup;
        const char* interval;
        int mode;
        const char* status;
    } cases[] = {
        {"half full", [&] { fill(2048, 1); sim.set_recording(60, 1); }, "60", ITEM_MODE_BLOCKING,
         "Pamięć rejestrująca wypełniona w 50%"},
        {"one short of full, the rest dropped", [&] { fill(4095, 1); sim.set_recording(1440, 0); }, "1440", ITEM_MODE_OFF,
         "Pamięć rejestrująca wypełniona w 99%"},
        {"wrapped", [&] { fill(4096 + 17, 3); sim.set_recording(5, 3); }, "5", ITEM_MODE_CONTINUOUS,
         "Pamięć rejestrująca wypełniona w 100%"},
        {"a data error", [&] { sim.set_data_error(true); }, "5", ITEM_MODE_CONTINUOUS,
         "Wystąpił nieusuwalny błąd danych - skasuj pamięć"},
    };
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty memory: an erase request with the simulator's default
        // serial number is run in one step, and a write position of 0 confirms the erase.
        place_erase_request(state, sim::Options{}.serial_number, NO_WINDOW);
        ASSERT_TRUE(link.step());
        ASSERT_EQ(sim.write_position(), 0);
        c.setup();
        auto dialog = open_filled();
        EXPECT_EQ(text(*dialog, ITEM_RECORDING_INTERVAL), c.interval);
        EXPECT_TRUE(dialog->item_as<QRadioButton>(c.mode)->isChecked());
        EXPECT_EQ(text(*dialog, ITEM_DIALOG_STATUS), c.status);
        EXPECT_TRUE(editable(*dialog));
        // Once the read has completed, no request is left pending.
        EXPECT_EQ(request().first, 0u);
    }
}

TEST_F(RecordingParametersDialogTest, OnlyIntervalsFrom1To1440AreWritten) {
    ASSERT_NO_FATAL_FAILURE(connect());
    auto dialog = open_filled();
    // 0 and 1441 lie just outside the range. 65537 is 1 modulo 65536, so it is refused only if the
    // whole typed value is checked. Empty text is refused as well.
    for (const char* refused : {"0", "1441", "65537", ""}) {
        SCOPED_TRACE(refused);
        type_interval(*dialog, refused);
        const std::size_t before = boxes.shown().size();
        click(*dialog, ITEM_OK_BUTTON);
        ASSERT_EQ(boxes.shown().size(), before + 1);
        EXPECT_EQ(boxes.shown().back().text, RANGE_MESSAGE);
        EXPECT_EQ(boxes.shown().back().flags, MB_OK | MB_ICONERROR);
        EXPECT_EQ(boxes.shown().back().owner, dialog->handle());
        EXPECT_TRUE(editable(*dialog));
        // A refused value shows the error, keeps the dialog editable and places no request.
        EXPECT_EQ(request().first, 0u);
    }
    // Scripts the answer to the box that follows a successful write.
    boxes.answer_next(IDOK);
    type_interval(*dialog, "1440");
    click(*dialog, ITEM_OK_BUTTON);
    // Pressing OK with a valid value locks the controls until the write job has run.
    EXPECT_TRUE(locked(*dialog));
    const JobRequest written = decode_job_request(request().first);
    EXPECT_EQ(written.job, JOB_WRITE_RECORDING_PARAMETERS);
    EXPECT_EQ(decode_recording_argument(written.argument).interval, 1440u);
    // Running the write job closes the dialog with result 1 and stores the interval in the
    // simulator.
    ASSERT_TRUE(link.step());
    ASSERT_TRUE(serve_until([&] { return !dialog->isVisible(); }));
    EXPECT_EQ(dialog->result(), 1);
    EXPECT_EQ(sim.recording_interval(), 1440);
}

TEST_F(RecordingParametersDialogTest, EachModeWritesItsBitsWithTheInterval) {
    const struct {
        int button;
        std::uint32_t request;
        std::uint16_t mode_bits;
    } cases[] = {
        {ITEM_MODE_OFF, request_code_for(JOB_WRITE_RECORDING_PARAMETERS, encode_recording_argument({60, 0})), 0},
        {ITEM_MODE_BLOCKING, request_code_for(JOB_WRITE_RECORDING_PARAMETERS, encode_recording_argument({60, 1})),
         sim::RECORDING_ON},
        {ITEM_MODE_CONTINUOUS, request_code_for(JOB_WRITE_RECORDING_PARAMETERS, encode_recording_argument({60, 3})),
         sim::RECORDING_ON | sim::RECORDING_CONTINUOUS},
    };
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Off starts from the continuous mode and the other two from off, so each click really
        // changes the mode being written.
        sim.set_recording(7, c.button == ITEM_MODE_OFF ? 3 : 0);  // start from another mode
        auto dialog = open_filled();
        click(*dialog, c.button);
        type_interval(*dialog, "60");
        click(*dialog, ITEM_OK_BUTTON);
        EXPECT_EQ(request(), std::make_pair(c.request, dialog->handle()));
        EXPECT_TRUE(locked(*dialog));
        ASSERT_TRUE(link.step());
        ASSERT_TRUE(serve_until([&] { return !dialog->isVisible(); }));
        EXPECT_EQ(dialog->result(), 1);
        EXPECT_EQ(boxes.shown().back().text, "Nowe parametry rejestracji zostały poprawnie zapamiętane.");
        EXPECT_EQ(boxes.shown().back().flags, MB_OK | MB_ICONINFORMATION);
        EXPECT_EQ(sim.recording_interval(), 60);
        // Only the two recording bits are compared, so the other bits of the state word do not
        // matter.
        EXPECT_EQ(sim.state_word() & (sim::RECORDING_ON | sim::RECORDING_CONTINUOUS), c.mode_bits);
    }
}

TEST_F(RecordingParametersDialogTest, AfterAFailedWriteOkStaysDisabled) {
    ASSERT_NO_FATAL_FAILURE(connect());
    auto dialog = open_filled();
    // The fault garbles the instrument's echo of the command that carries the interval 60, so the
    // write fails.
    sim.inject_fault(sim::Fault::WRONG_ECHO, "ime 60");
    type_interval(*dialog, "60");
    click(*dialog, ITEM_OK_BUTTON);
    ASSERT_TRUE(link.step());
    ASSERT_TRUE(serve_until([&] { return !boxes.shown().empty(); }));
    EXPECT_EQ(boxes.shown().back().text, "Wystąpił błąd komunikacyjny podczas zapisywania parametrów rejestracji!");
    EXPECT_EQ(boxes.shown().back().flags, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(dialog->isVisible());
    // After the failure the controls stay locked, so Return in the field does not accept the
    // dialog; only Cancel closes it, with result 0.
    EXPECT_TRUE(locked(*dialog));
    QTest::keyClick(dialog->item(ITEM_RECORDING_INTERVAL), Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    click(*dialog, ITEM_CANCEL_BUTTON);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(RecordingParametersDialogTest, TheArrowsStepTheIntervalWithinItsRange) {
    ASSERT_NO_FATAL_FAILURE(connect());
    auto dialog = open_filled();
    // The window must be active for the Up key below to reach the field.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    UpDownControl* arrows = dialog->arrows();
    auto* field = dialog->item_as<QLineEdit>(ITEM_RECORDING_INTERVAL);
    // The arrows sit just beyond the field's right edge, so their right edge is the field's right
    // edge plus their width.
    EXPECT_EQ(arrows->geometry().right(), field->geometry().right() + arrows->width()) << "at the field's right edge";

    type_interval(*dialog, "1439");
    QTest::mouseClick(arrows->arrow(true), Qt::LeftButton);
    EXPECT_EQ(field->text(), "1440");
    // A second click at 1440 leaves the value unchanged, and below, two clicks down from 2 stop at
    // 1.
    QTest::mouseClick(arrows->arrow(true), Qt::LeftButton);
    EXPECT_EQ(field->text(), "1440");
    type_interval(*dialog, "2");
    QTest::mouseClick(arrows->arrow(false), Qt::LeftButton);
    QTest::mouseClick(arrows->arrow(false), Qt::LeftButton);
    EXPECT_EQ(field->text(), "1");
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), "2");
    // Held longer, a step goes further.
    arrows->step(true, 2500);
    EXPECT_EQ(field->text(), "12");
    arrows->step(true, 3000);
    EXPECT_EQ(field->text(), "112");
}

TEST_F(RecordingParametersDialogTest, HelpTopicsOfTheControls) {
    RecordedHelp help;
    RecordingParametersDialog dialog(state, nullptr);
    dialog.show();
    const struct {
        int control, topic;
    } topics[] = {{ITEM_RECORDING_INTERVAL, 1280}, {ITEM_MODE_CONTINUOUS, 1290}, {ITEM_MODE_BLOCKING, 1300},
                  {ITEM_MODE_OFF, 1310},           {ITEM_OK_BUTTON, 1000},       {ITEM_CANCEL_BUTTON, 1020}};
    for (const auto& t : topics) {
        // Each WhatsThis event must produce one context help request for that control's topic, in
        // the order sent and owned by the dialog.
        QHelpEvent asked(QEvent::WhatsThis, QPoint(2, 2), QPoint(2, 2));
        QApplication::sendEvent(dialog.item(t.control), &asked);
    }
    const auto requests = help.requests();
    ASSERT_EQ(requests.size(), std::size(topics));
    for (std::size_t i = 0; i < std::size(topics); ++i) {
        EXPECT_EQ(requests[i].topic, topics[i].topic);
        EXPECT_EQ(requests[i].kind, HelpRequest::CONTEXT);
        EXPECT_EQ(requests[i].owner, dialog.handle());
    }
}

}  // namespace
