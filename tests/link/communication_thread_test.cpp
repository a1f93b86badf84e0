/*
 * Runs the communication thread `comm` against a simulated instrument `sim` on the link
 * `com_link(n)`, through the `LinkTest` fixture. Each test starts the simulator, then starts the
 * thread with the shared `state`, and waits for identifications or poll cycles. It then breaks the
 * link, changes the port or places a request. It checks what the thread did in three places: the
 * window calls recorded by `ui`, the fields of `state` read under `state.lock`, and the commands
 * the simulator received.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "state/menus.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/link/link_fixture.h"

namespace {
using namespace std::chrono_literals;
// The serial number the simulator reports unless told otherwise; the identification line ends with
// it, as in "nr 12345678".
constexpr std::uint32_t SERIAL = 12345678;
// Window handle given as the requester of placed requests, so that answers posted to it can be
// picked out of all recorded calls.
constexpr WindowHandle REQUESTER = 21;

TEST_F(LinkTest, TheIdentificationLineIsTheInstrumentsWindows1250TextInUtf8) {
    // The literal is split so that a hex escape never takes in a following letter that is a hex
    // digit: without the split, "\xF3" followed by "d" would read as the single escape \xF3d.
    sim.set_identification("Barometr ci\x9C" "nienia \xA3\xF3" "d\x9F");
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    // The converted text is followed by ", nr " and the serial number.
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_IDENTIFICATION), "Barometr ciśnienia Łódź, nr 12345678");
}

TEST_F(LinkTest, IdentifiesThenPollsAndPublishesEachCycle) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_IDENTIFICATION), "VT-310A Barometr cyfrowy, nr 12345678");
    ASSERT_TRUE(wait_cycles(2));
    {
        std::lock_guard lock(state.lock);
        // The pressure is kept in tenths of a hectopascal: 10132 is shown as "1013.2 hPa" below.
        EXPECT_EQ(state.pressure, 10132);
        EXPECT_EQ(state.device_status, 0u);
    }
    EXPECT_TRUE(ui.wait_for_count(
        [](const WindowCall& c) {
            return c.kind == WindowCall::SEND && c.window == DISPLAY_WINDOW && c.message.id == DISPLAY_SET_TEXT &&
                   c.message.text == "1013.2 hPa" && c.message.wparam == 1;
        },
        1));
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_STATUS), "Pomiar --> OK");
    const auto commands = sim.received();
    ASSERT_GE(commands.size(), 6u);
    // The connection asks "erd 0", "erd 1" and "id" once; each poll cycle then sends "err", "prs"
    // and "tim" in that order.
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 6),
              (std::vector<std::string>{"erd 0", "erd 1", "id", "err", "prs", "tim"}));
    // Status 0 opens the memory menu and the clock command.
    auto calls = ui.calls();
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const WindowCall& c) {
        return c.kind == WindowCall::MENU_POPUP && c.item == MENU_POSITION_MEMORY && c.value == 1;
    }));
}

// With this status the cycle skips "prs" but still sends "tim". After three cycles there are at
// least three "tim", no "prs", and the pressure stays NO_VALUE.
TEST_F(LinkTest, StatusAboveSevenAsksNoPressureButStillReadsTheClock) {
    sim.set_status(STATUS_CALIBRATION_ERROR);
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(3));
    const auto commands = sim.received();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "prs"), 0);
    EXPECT_GE(std::count(commands.begin(), commands.end(), "tim"), 3);
    std::lock_guard lock(state.lock);
    EXPECT_EQ(state.pressure, NO_VALUE);
    EXPECT_EQ(state.device_status, STATUS_CALIBRATION_ERROR);
}

TEST_F(LinkTest, AFailedIdentificationNeverAnnouncesAnInstrument) {
    struct Case { const char* what; std::function<void(sim::Simulator&)> set_up; };
    const Case cases[] = {
        {"id text of 19 characters", [](sim::Simulator& s) { s.set_identification("0123456789abc"); }},
        {"both serial words 0", [](sim::Simulator& s) { s.set_serial_number(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh simulator for each case, destroyed at the end of the iteration, so the next case
        // meets an instrument with default settings on the same link.
        sim::Simulator instrument;
        c.set_up(instrument);
        ASSERT_TRUE(instrument.start(com_link(1)));
        // Counted before the thread can see this instrument, so only identifications made during
        // this case can change the count.
        const std::size_t before = ui.posted(MSG_INSTRUMENT_IDENTIFIED).size();
        const std::size_t mark = ui.mark();
        // The thread is started only for the first case; it keeps retrying com_link(1), so later
        // simulators on that link are met by the same running thread.
        if (!comm.running()) comm.start(state);
        // Two full attempts, each ending in the loss step.
        ASSERT_TRUE(instrument.wait_for_commands(
            [](const std::vector<std::string>& r) { return std::count(r.begin(), r.end(), "erd 0") >= 2; }));
        ASSERT_TRUE(wait_no_link_reports(mark, 2));
        EXPECT_EQ(ui.posted(MSG_INSTRUMENT_IDENTIFIED).size(), before);
    }
}

TEST_F(LinkTest, ALostLinkIsReportedOnceAndRebuiltHalfASecondLater) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    sim.inject_fault(sim::Fault::GARBAGE, "err");
    // A lost link shows up as an identification carrying NO_VALUE as its serial number.
    ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), 1));
    const auto lost_at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.pressure, NO_VALUE);
        EXPECT_EQ(state.device_status, STATUS_NO_LINK);
    }
    ASSERT_TRUE(wait_identifications(SERIAL, 2));
    // The 450 ms bound leaves slack below the half-second pause between the loss and the rebuilt
    // link.
    EXPECT_GE(std::chrono::steady_clock::now() - lost_at, 450ms);
    EXPECT_EQ(losses(), 1u);
    // The time of the last reading is not cleared by the loss.
    EXPECT_EQ(ui.text(MAIN_WINDOW, ITEM_READING_TIME).empty(), false);
}

TEST_F(LinkTest, ANewPortNumberGivesExactlyOneLossAndAConnectionThere) {
    sim::Simulator second(sim::Options{.serial_number = 777});
    ASSERT_TRUE(sim.start(com_link(1)));
    ASSERT_TRUE(second.start(com_link(2)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    {
        std::lock_guard lock(state.lock);
        // Changed under the lock, as the thread reads it, so the next connection attempt goes to
        // com_link(2), where the second simulator answers with serial 777.
        state.port_number = 2;
    }
    ASSERT_TRUE(wait_identifications(777, 1));
    ASSERT_TRUE(second.wait_for_commands([](const std::vector<std::string>& r) {
        return std::count(r.begin(), r.end(), "tim") >= 2;
    }));
    EXPECT_EQ(losses(), 1u);
    // SERIAL was identified only once, so the thread did not go back to the first port.
    EXPECT_EQ(identifications(SERIAL), 1u);
}

TEST_F(LinkTest, APendingRequestIsAnsweredAsFailedAtALoss) {
    constexpr PageAnswer FAILED_PAGE = encode_page_answer(false);
    const struct {
        const char* what;
        std::uint32_t code;
        std::uint32_t answer_id;  // 0: the job answers with no message
        std::uint64_t wparam;
        std::int64_t lparam;
    } cases[] = {
        {"a page", request_code_for(JOB_READ_MEMORY_PAGE, 7), MSG_MEMORY_PAGE, FAILED_PAGE.wparam, FAILED_PAGE.lparam},
        {"the memory info", request_code_for(JOB_MEMORY_INFO, 0), MSG_MEMORY_INFO, 0, 0},
        {"the memory info after the pages", request_code_for(JOB_MEMORY_INFO, 1), MSG_MEMORY_INFO_AFTER_READ, 0, 0},
        {"an erase", request_code_for(JOB_ERASE_MEMORY), MSG_MEMORY_ERASED, 0, 0},
        {"recording parameters written", request_code_for(JOB_WRITE_RECORDING_PARAMETERS, 5), MSG_RECORDING_WRITTEN, 0, 0},
        {"clocks set", request_code_for(JOB_SYNC_CLOCKS), MSG_CLOCKS_SYNCED, 0, 0},
        {"recording parameters shown", request_code_for(JOB_SHOW_RECORDING_PARAMETERS), 0, 0, 0},
        {"a restart", request_code_for(JOB_INITIALISE), 0, 0, 0},
    };
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    // Hung up before the loop, so every request in the table meets a link that is already lost.
    sim.hang_up();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t mark = ui.mark();
        place_request(state, c.code, REQUESTER);
        // Two reports of the lost link after the request: at least one loss step ran after it.
        ASSERT_TRUE(wait_no_link_reports(mark, 2));
        {
            std::lock_guard lock(state.lock);
            // The loss clears the pending request code to 0 whether or not the job sends an
            // answer.
            EXPECT_EQ(state.request_code, 0u);
        }
        std::vector<WindowMessage> answers;
        for (const WindowCall& call : ui.calls_since(mark))
            if (call.window == REQUESTER && call.kind == WindowCall::POST) answers.push_back(call.message);
        if (c.answer_id == 0) {
            EXPECT_TRUE(answers.empty());
            continue;
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].id, c.answer_id);
        EXPECT_EQ(answers[0].wparam, c.wparam);
        EXPECT_EQ(answers[0].lparam, c.lparam);
    }
    // The simulator's memory still holds 3 × 4096 = 12288 words after the erase case.
    EXPECT_EQ(sim.memory_words().size(), 3u * 4096u);
}

TEST_F(LinkTest, EveryLinkFaultEndsInALossAndAReconnection) {
    struct Case { const char* what; sim::Fault fault; const char* command; };
    const Case cases[] = {
        {"silence in the middle of an answer", sim::Fault::MIDWAY_SILENCE, "err"},
        {"no line feed within the answer's length", sim::Fault::NO_LINE_FEED, "tim"},
        {"garbage bytes", sim::Fault::GARBAGE, "prs"},
        {"a wrong echo", sim::Fault::WRONG_ECHO, "mem"},
        {"the terminal hung up", sim::Fault::HANG_UP, "err"},
        {"a silent instrument", sim::Fault::SILENCE, "err"},
    };
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    // The n-th loss is the n-th NO_VALUE identification. After n reconnections, SERIAL has been
    // identified n + 1 times: once at the start and once per reconnection.
    std::size_t round = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.inject_fault(c.fault, c.command);
        // The wrong echo is armed on "mem", so a page request is placed for the thread to send
        // that command.
        if (c.fault == sim::Fault::WRONG_ECHO) place_request(state, request_code_for(JOB_READ_MEMORY_PAGE, 3), REQUESTER);
        ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), round));
        // A hung-up terminal stays gone until the simulator plugs it in again; the other faults
        // need no such step.
        if (c.fault == sim::Fault::HANG_UP) {
            ASSERT_TRUE(sim.plug_in());
        }
        ++round;
        ASSERT_TRUE(wait_identifications(SERIAL, round));
    }
    // Exactly one loss per case, six in all.
    EXPECT_EQ(losses(), std::size(cases));
    // The page request that met the wrong echo was answered as failed before the link went.
    const auto pages = ui.posted(MSG_MEMORY_PAGE, REQUESTER);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ((PageAnswer{pages[0].wparam, pages[0].lparam}), encode_page_answer(false));
}

// Counts the entries of /proc/self/fd and returns 0 when the folder cannot be opened. The "." and
// ".." entries and the descriptor `opendir` itself holds are counted in every call alike, so
// comparing two counts cancels them out.
std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

TEST_F(LinkTest, AHundredReconnectionsLeakNoDescriptor) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    ASSERT_TRUE(wait_cycles(1));
    const std::size_t before = open_descriptors();
    for (std::size_t round = 1; round <= 100; ++round) {
        // Odd rounds send garbage and even rounds hang up: round 1 is garbage, round 2 a hang-up,
        // and so on, 50 of each.
        const bool pull_the_plug = round % 2 == 0;
        sim.inject_fault(pull_the_plug ? sim::Fault::HANG_UP : sim::Fault::GARBAGE, "err");
        ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), round));
        if (pull_the_plug) {
            ASSERT_TRUE(sim.plug_in());
        }
        ASSERT_TRUE(wait_identifications(SERIAL, round + 1));
    }
    // One more full cycle after the last reconnection, so the count is taken while the thread is
    // polling as it was at `before`.
    ASSERT_TRUE(wait_cycles(cycles() + 1));
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(LinkTest, TheDevicePathVanishingAndComingBackIsSurvived) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    sim.hang_up();
    // The device path itself disappears, so the thread's next attempts cannot even open it.
    sim.remove_link();
    ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), 1));
    // Attempts on a missing device go on, each reported as no link.
    ASSERT_TRUE(wait_no_link_reports(ui.mark(), 2));
    ASSERT_TRUE(sim.plug_in());
    ASSERT_TRUE(wait_identifications(SERIAL, 2));
    // However many failed attempts ran while the path was missing, only one loss is counted.
    EXPECT_EQ(losses(), 1u);
}

TEST_F(LinkTest, WithNoInstrumentTheLogWriterStillStartsAfterTheFirstAttempt) {
    TempFolder files;
    set_log_file_name(state, files.file("log.txt").c_str());
    state.log_enabled = true;
    state.log_event->set();
    // The descriptor is kept in `state` for the log writer; it must be valid before the thread
    // starts.
    state.log_file = ::open(log_file_name(state).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(state.log_file, 0);
    comm.start(state);  // COM1 has no instrument behind it
    ASSERT_TRUE(ui.wait_for_count(
        [](const WindowCall& c) {
            // rfind with position 0 matches only at the start, so this is a prefix test on the log
            // status text.
            return c.kind == WindowCall::SET_TEXT && c.item == ITEM_LOG_STATUS && c.text.rfind("Rejestracja do pliku co", 0) == 0;
        },
        1));
    // The thread is stopped and joined before the log descriptor is closed, so it cannot write to
    // a closed descriptor.
    comm.stop_and_join();
    ::close(state.log_file);
}

TEST_F(LinkTest, StoppingWhileTheInstrumentIsSilentTakesUnderTwoSeconds) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    sim.inject_fault(sim::Fault::SILENCE, "", 1000);
    // Captures the command count before the fault takes effect, so the wait ends once the thread
    // has sent a command into the silence and is waiting for its answer.
    ASSERT_TRUE(sim.wait_for_commands([n = sim.received().size()](const std::vector<std::string>& r) {
        return r.size() > n;
    }));
    const auto start = std::chrono::steady_clock::now();
    comm.stop_and_join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(LinkTest, StoppingDuringTheRestartPauseTakesUnderTwoSeconds) {
    ASSERT_TRUE(sim.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_cycles(1));
    // A restart request makes the thread send "rst" and then pause. Stopping is timed from inside
    // that pause, once "rst" has been seen.
    place_request(state, request_code_for(JOB_INITIALISE), MAIN_WINDOW);
    ASSERT_TRUE(sim.wait_for_commands([](const std::vector<std::string>& r) {
        return std::find(r.begin(), r.end(), "rst") != r.end();
    }));
    const auto start = std::chrono::steady_clock::now();
    comm.stop_and_join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}
}  // namespace
