#include "link/jobs.h"

#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <utility>

#include "link/command_protocol.h"
#include "platform/local_time.h"
#include "state/messages.h"
#include "state/requests.h"
#include "tests/link/link_fixture.h"
#include "tests/link/list_box_windows.h"
#include "tests/link/scripted_instrument.h"

namespace {
using namespace std::chrono_literals;
constexpr std::uint32_t SERIAL = 12345678;
constexpr WindowHandle REQUESTER = 21;
const std::string SYNC_FIRST = "Najpierw musisz zsynchronizować zegary!";

// A job's answer: wParam and lParam of the message posted to the requesting window.
struct Answer {
    std::uint64_t wparam = 0;
    std::int64_t lparam = 0;
    bool operator==(const Answer&) const = default;
};
const Answer PAGE_READ{encode_page_answer(true).wparam, encode_page_answer(true).lparam};
const Answer PAGE_FAILED{encode_page_answer(false).wparam, encode_page_answer(false).lparam};
void PrintTo(const Answer& a, std::ostream* out) {
    *out << "(" << a.wparam << ", 0x" << std::hex << a.lparam << std::dec << ")";
}

bool is_job_answer(std::uint32_t id) { return id >= MSG_MEMORY_INFO && id <= MSG_MEMORY_INFO_AFTER_READ; }

std::vector<std::string> commands_from(const std::vector<std::string>& all, std::size_t first, std::string_view prefix) {
    std::vector<std::string> out;
    for (std::size_t i = first; i < all.size(); ++i)
        if (all[i].starts_with(prefix)) out.push_back(all[i]);
    return out;
}

// The computer's local wall clock in seconds, counted as if it were UTC, as the simulator
// counts its own clock against it.
std::int64_t local_seconds() {
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int64_t>(timegm(&local));
}

class JobsTest : public LinkTest {
protected:
    ~JobsTest() override { comm.stop_and_join(); }  // before list_boxes, which the thread calls

    void connect() {
        ASSERT_TRUE(sim.start(com_link(1)));
        comm.start(state);
        ASSERT_TRUE(wait_identifications(SERIAL, 1));
        ASSERT_TRUE(wait_cycles(1));
    }

    void set_history(const std::vector<std::uint8_t>& minutes) {
        std::lock_guard lock(state.lock);
        std::copy(minutes.begin(), minutes.end(), state.history.begin());
        state.history_count = static_cast<std::uint8_t>(minutes.size());
    }

    // Stores `records` records one day apart and sets the clock back to the computer's: the
    // clock keeps its time of day, so no record falls due while a test runs (short of
    // midnight), and the clocks agree for the memory info job.
    void fill(int records, std::uint16_t mode) {
        sim.set_recording(1440, mode);
        sim.advance_time(std::chrono::hours(24) * records);
        sim.set_clock_offset(0s);
    }

    // Places a request from REQUESTER and waits for its answer.
    std::optional<Answer> ask(std::uint32_t code, std::uint32_t answer_id) {
        const std::size_t before = ui.posted(answer_id, REQUESTER).size();
        place_request(state, code, REQUESTER);
        return answer(answer_id, before);
    }

    // The same, placed so that the job reads both clocks in the middle of a second: the
    // instrument counts whole seconds, so near a second's turn the clocks could differ by a
    // second more or less than the offset set, and 899/900 s would not be exact.
    std::optional<Answer> ask_mid_second(std::uint32_t code, std::uint32_t answer_id) {
        const std::size_t before = ui.posted(answer_id, REQUESTER).size();
        for (int cycle = 0; cycle < 40; ++cycle) {
            if (!wait_cycles(cycles() + 1)) break;
            // The job runs after the 250 ms pause and three polls: at about 300..750 ms.
            const int ms = local_time_now().milliseconds;
            if (ms >= 50 && ms < 450) {
                place_request(state, code, REQUESTER);
                return answer(answer_id, before);
            }
        }
        return std::nullopt;
    }

    std::optional<Answer> answer(std::uint32_t id, std::size_t before) {
        if (!ui.wait_for_count(
                [id](const WindowCall& c) { return c.kind == WindowCall::POST && c.window == REQUESTER && c.message.id == id; },
                before + 1))
            return std::nullopt;
        const WindowMessage m = ui.posted(id, REQUESTER)[before];
        return Answer{m.wparam, m.lparam};
    }

    // Waits for a job without a message: until `last`, its last window call, shows up after `mark`.
    bool wait_after(std::size_t mark, const std::function<bool(const WindowCall&)>& last) {
        return ui.wait_until([&](const std::vector<WindowCall>& calls) {
            return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end(), last);
        });
    }

    // What the recording parameters job put into REQUESTER after `mark`.
    struct Shown {
        std::vector<std::int64_t> intervals;
        std::vector<int> checked;
        std::set<int> enabled;
        std::vector<std::string> texts;
        std::size_t posts = 0;
    };
    Shown shown_since(std::size_t mark) const {
        Shown s;
        for (const WindowCall& c : ui.calls_since(mark)) {
            if (c.window != REQUESTER) continue;
            if (c.kind == WindowCall::SET_NUMBER && c.item == ITEM_RECORDING_INTERVAL) s.intervals.push_back(c.value);
            if (c.kind == WindowCall::CHECK && c.value) s.checked.push_back(c.item);
            if (c.kind == WindowCall::ENABLE_ITEM && c.value) s.enabled.insert(c.item);
            if (c.kind == WindowCall::SET_TEXT && c.item == ITEM_DIALOG_STATUS) s.texts.push_back(c.text);
            if (c.kind == WindowCall::POST) ++s.posts;
        }
        return s;
    }
    std::optional<Shown> show_recording_parameters() {
        const std::size_t mark = ui.mark();
        place_request(state, request_code_for(JOB_SHOW_RECORDING_PARAMETERS), REQUESTER);
        if (!wait_after(mark, [](const WindowCall& c) {
                return c.kind == WindowCall::SET_TEXT && c.window == REQUESTER && c.item == ITEM_DIALOG_STATUS;
            }))
            return std::nullopt;
        // The cycle's end, so that a message posted after the text would be seen too.
        if (!wait_cycles(cycles() + 1)) return std::nullopt;
        return shown_since(mark);
    }

    // Waits until the history list was rebuilt after `mark` and its cycle has ended.
    bool wait_history_refreshed(std::size_t mark) {
        return ui.wait_until([mark](const std::vector<WindowCall>& calls) {
            const auto reset = std::find_if(calls.begin() + static_cast<std::ptrdiff_t>(mark), calls.end(), [](const WindowCall& c) {
                return c.kind == WindowCall::LIST_CHANGE && c.window == MAIN_WINDOW && c.item == ITEM_HISTORY_LIST &&
                       c.text == "reset";
            });
            return std::any_of(reset, calls.end(), posted_message(MSG_CYCLE_DONE));
        });
    }
    std::vector<std::pair<std::string, std::int64_t>> history_lines() const {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& line : ui.list_lines(MAIN_WINDOW, ITEM_HISTORY_LIST)) out.emplace_back(line.text, line.data);
        return out;
    }

    ListBoxWindows list_boxes{ui};
};

TEST_F(JobsTest, InitialiseRestartsTheInstrumentWaitsFourSecondsAndRefreshesTheHistoryNextCycle) {
    set_history({7});
    fill(5, 1);
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::size_t mark = ui.mark();
    const std::size_t sent = sim.received().size();
    place_request(state, request_code_for(JOB_INITIALISE), MAIN_WINDOW);
    ASSERT_TRUE(sim.wait_for_commands([sent](const std::vector<std::string>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(sent), r.end(), "rst") != r.end();
    }));
    const auto restarted = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.device_status, STATUS_WAITING);
        EXPECT_EQ(state.pressure, NO_VALUE);
    }
    const auto shown = ui.calls_since(mark);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const WindowCall& c) {
        return c.kind == WindowCall::SEND && c.window == DISPLAY_WINDOW && c.message.id == DISPLAY_SET_TEXT &&
               c.message.text == "????? hPa";
    }));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const WindowCall& c) {
        return c.window == MAIN_WINDOW && text_set(ITEM_STATUS, "Oczekiwanie na wynik pomiaru...")(c);
    }));

    // Placed while the job sleeps: the end of the initialisation leaves it, and it is carried
    // out in the next cycle and answered; the history is refreshed in the cycle after.
    place_erase_request(state, SERIAL, REQUESTER);
    ASSERT_TRUE(sim.wait_for_commands([sent](const std::vector<std::string>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(sent), r.end(), "his 7") != r.end();
    }));
    // The instrument is deaf while it restarts; the next command waits out the whole pause.
    EXPECT_GE(std::chrono::steady_clock::now() - restarted, 3900ms);
    const auto commands = sim.received();
    const auto rst = std::find(commands.begin() + static_cast<std::ptrdiff_t>(sent), commands.end(), "rst");
    ASSERT_GE(commands.end() - rst, 11);
    EXPECT_EQ(std::vector<std::string>(rst + 1, rst + 11),
              (std::vector<std::string>{"err", "prs", "tim", "erd 0", "erd 1", "xme 2750", "err", "prs", "tim", "his 7"}));

    ASSERT_TRUE(wait_cycles(cycles() + 2));
    const auto later = sim.received();
    EXPECT_EQ(std::count(later.begin(), later.end(), "xme 2750"), 1);
    EXPECT_EQ(sim.write_position(), 0);
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.request_code, 0u);
    }
    std::vector<std::pair<WindowHandle, std::uint32_t>> answers;
    for (const WindowCall& c : ui.calls_since(mark))
        if (c.kind == WindowCall::POST && is_job_answer(c.message.id)) answers.emplace_back(c.window, c.message.id);
    EXPECT_EQ(answers, (std::vector<std::pair<WindowHandle, std::uint32_t>>{{REQUESTER, MSG_MEMORY_ERASED}}));
    EXPECT_EQ(losses(), 0u);
}

// One record: pressure; minute | (hour | day bit 4 << 7) << 8; check | (month | day bits
// 0-3 << 4) << 8, the check byte being NOT of the 8-bit sum of the other five bytes.
struct DecodedRecord {
    int pressure, minute, hour, day, month;
    bool check_ok;
};
DecodedRecord decode_record(const std::uint16_t* words) {
    const int time_high = words[1] >> 8;
    const int date_high = words[2] >> 8;
    const unsigned sum = (words[0] & 0xFFu) + (words[0] >> 8) + (words[1] & 0xFFu) + static_cast<unsigned>(time_high) +
                         static_cast<unsigned>(date_high);
    return {words[0],
            words[1] & 0xFF,
            time_high & 0x7F,
            (date_high >> 4) | (time_high >> 7) << 4,
            date_high & 0x0F,
            (words[2] & 0xFFu) == (~sum & 0xFFu)};
}

TEST_F(JobsTest, AFullMemoryReadsBackPageByPageWordForWord) {
    // The instrument's clock starts on 14 July, so that the records cross the 16th, where the
    // day's fifth bit moves over into the time word.
    const time_t now = time(nullptr);
    tm start{};
    localtime_r(&now, &start);
    start.tm_mon = 6;
    start.tm_mday = 14;
    start.tm_hour = start.tm_min = 0;
    start.tm_sec = 30;
    start.tm_isdst = 0;
    sim.set_clock_offset(std::chrono::seconds(static_cast<std::int64_t>(timegm(&start)) - local_seconds()));
    sim.set_recording(1, 3);
    sim.advance_time(std::chrono::minutes(MEMORY_RECORDS + 1000));
    sim.set_recording(1, 0);  // the memory holds still during the half-minute readout
    const std::vector<std::uint16_t> stored = sim.memory_words();
    const int oldest = sim.write_position();
    ASSERT_TRUE(sim.state_word() & MEMORY_WRAPPED);
    ASSERT_NO_FATAL_FAILURE(connect());

    // The test plays the memory window: each page asked for once the previous one came.
    std::vector<std::uint16_t> read;
    for (int page = 0; page < MEMORY_PAGES; ++page) {
        ASSERT_EQ(ask(request_code_for(JOB_READ_MEMORY_PAGE, static_cast<std::uint16_t>(page)), MSG_MEMORY_PAGE),
                  PAGE_READ)
            << "page " << page;
        read.insert(read.end(), state.memory_page.begin(), state.memory_page.end());
    }
    EXPECT_EQ(read, stored);
    EXPECT_EQ(losses(), 0u);

    // From the oldest record on, one record a minute, each with its check byte right.
    ASSERT_EQ(read.size(), 3u * MEMORY_RECORDS);
    std::set<int> days;
    std::optional<std::chrono::minutes> previous;
    for (int k = 0; k < MEMORY_RECORDS; ++k) {
        const int index = (oldest + k) % MEMORY_RECORDS;
        const DecodedRecord r = decode_record(&read[static_cast<std::size_t>(index) * 3]);
        SCOPED_TRACE(index);
        ASSERT_TRUE(r.check_ok);
        ASSERT_EQ(r.pressure, 10132);
        ASSERT_EQ(r.month, 7);
        const std::chrono::year_month_day date{std::chrono::year{2001}, std::chrono::month{7},
                                               std::chrono::day{static_cast<unsigned>(r.day)}};
        ASSERT_TRUE(date.ok());
        const auto at = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::sys_days{date}.time_since_epoch()) +
                        std::chrono::hours(r.hour) + std::chrono::minutes(r.minute);
        if (previous) {
            ASSERT_EQ(at - *previous, 1min);
        }
        previous = at;
        days.insert(r.day);
    }
    EXPECT_TRUE(days.count(15) && days.count(16)) << "the records do not cross the 16th";
}

TEST_F(JobsTest, MemoryInfoGivesTheWritePositionAndWhetherTheMemoryWrapped) {
    ASSERT_NO_FATAL_FAILURE(connect());
    struct Case {
        const char* what;
        std::function<void()> set_up;
        std::uint16_t argument;
        std::uint32_t answer_id;
        std::int64_t info;
    };
    // One instrument through all rows: each row records on top of the rows before it.
    const Case cases[] = {
        {"an empty memory", [] {}, 0, MSG_MEMORY_INFO, encode_memory_info({0, 0})},
        {"100 records, asked after a readout", [&] { fill(100, 1); }, 1, MSG_MEMORY_INFO_AFTER_READ,
         encode_memory_info({100, 0})},
        // A write position of 4096 reads the same as a wrapped memory at 0.
        {"full, recording until full", [&] { fill(MEMORY_RECORDS, 1); }, 0, MSG_MEMORY_INFO,
         encode_memory_info({MEMORY_RECORDS, 0})},
        {"wrapped by continuous recording", [&] { fill(5, 3); }, 0, MSG_MEMORY_INFO,
         encode_memory_info({MEMORY_RECORDS, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set_up();
        const std::size_t other = ui.posted(MSG_MEMORY_INFO + MSG_MEMORY_INFO_AFTER_READ - c.answer_id).size();
        EXPECT_EQ(ask(request_code_for(JOB_MEMORY_INFO, c.argument), c.answer_id), (Answer{1, c.info}));
        EXPECT_EQ(ui.posted(MSG_MEMORY_INFO + MSG_MEMORY_INFO_AFTER_READ - c.answer_id).size(), other);
    }
    const auto commands = sim.received();
    for (const char* command : {"ime", "sts", "xme"}) EXPECT_EQ(std::count(commands.begin(), commands.end(), command), 4);
    EXPECT_EQ(losses(), 0u);
}

TEST_F(JobsTest, MemoryInfoRefusesClocks900SecondsApartButKeepsTheLink) {
    // At the real line's speed the clock's answer takes some 25 ms to cross, which must not
    // move the 900 s boundary.
    sim::Simulator paced(sim::Options{.baud = 9600});
    ASSERT_TRUE(paced.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    for (const int offset : {899, 900, -899, -900}) {
        SCOPED_TRACE(offset);
        const bool agree = std::abs(offset) < 900;
        paced.set_clock_offset(std::chrono::seconds(offset));
        const std::size_t mark = ui.mark();
        const std::size_t sent = paced.received().size();
        EXPECT_EQ(ask_mid_second(request_code_for(JOB_MEMORY_INFO), MSG_MEMORY_INFO),
                  (agree ? Answer{1, 0} : Answer{0, 0}));
        const auto calls = ui.calls_since(mark);
        EXPECT_EQ(std::any_of(calls.begin(), calls.end(),
                              [](const WindowCall& c) { return c.window == REQUESTER && text_set(ITEM_DIALOG_STATUS, SYNC_FIRST)(c); }),
                  !agree);
        // Refused, the memory is not asked about at all.
        EXPECT_EQ(commands_from(paced.received(), sent, "xme").size(), agree ? 1u : 0u);
    }
    ASSERT_TRUE(wait_cycles(cycles() + 1));
    EXPECT_EQ(losses(), 0u);
    comm.stop_and_join();  // before the instrument goes
}

TEST_F(JobsTest, EraseEmptiesTheMemoryAndAnswersOnlyAWindowStillWaiting) {
    fill(10, 1);
    ASSERT_NO_FATAL_FAILURE(connect());
    {
        std::lock_guard lock(state.lock);
        state.erase_serial = SERIAL;
    }
    EXPECT_EQ(ask(request_code_for(JOB_ERASE_MEMORY), MSG_MEMORY_ERASED), (Answer{ERASE_DONE, 0}));
    EXPECT_EQ(sim.write_position(), 0);
    const auto commands = sim.received();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "xme 2750"), 1);

    // The window closed before its job ran: the job is still carried out, answered to no one.
    fill(10, 1);
    const std::size_t sent = sim.received().size();
    place_erase_request(state, SERIAL, NO_WINDOW);
    ASSERT_TRUE(sim.wait_for_commands([sent](const std::vector<std::string>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(sent), r.end(), "xme 2750") != r.end();
    }));
    ASSERT_TRUE(wait_cycles(cycles() + 1));
    EXPECT_EQ(sim.write_position(), 0);
    EXPECT_EQ(ui.posted(MSG_MEMORY_ERASED).size(), 1u);
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.request_code, 0u);
    }
    EXPECT_EQ(losses(), 0u);
}

// The erase goes only to the instrument it names, asked for its serial number right before:
// an instrument put in its place on the line (no loss noticed), or an erase naming none,
// leaves the memory as it was and says which instrument is there.
TEST_F(JobsTest, AnEraseReachesOnlyTheInstrumentItNames) {
    constexpr std::uint32_t OTHER = 87654321;
    const struct {
        const char* what;
        std::optional<std::uint32_t> named;
        std::uint32_t on_line;
        Answer answer;
    } cases[] = {
        {"another instrument on the line", SERIAL, OTHER, {ERASE_REFUSED_OTHER_INSTRUMENT, OTHER}},
        {"no instrument named", std::nullopt, SERIAL, {ERASE_REFUSED_OTHER_INSTRUMENT, SERIAL}},
        {"the instrument named", SERIAL, SERIAL, {ERASE_DONE, 0}},
    };
    ASSERT_NO_FATAL_FAILURE(connect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fill(10, 1);
        const int records = sim.write_position();
        ASSERT_GT(records, 0);
        sim.set_serial_number(c.on_line);
        const std::size_t sent = sim.received().size();
        {
            std::lock_guard lock(state.lock);
            state.erase_serial = c.named;
        }
        EXPECT_EQ(ask(request_code_for(JOB_ERASE_MEMORY), MSG_MEMORY_ERASED), c.answer);
        const bool erased = c.answer.wparam == ERASE_DONE;
        EXPECT_EQ(sim.write_position(), erased ? 0 : records);
        EXPECT_EQ(commands_from(sim.received(), sent, "xme 2750").size(), erased ? 1u : 0u);
        std::lock_guard lock(state.lock);
        EXPECT_FALSE(state.erase_serial) << "an erase names its instrument once";
    }
    sim.set_serial_number(SERIAL);
    EXPECT_EQ(losses(), 0u);
}

TEST_F(JobsTest, AWindowThatClosesWhileItsJobRunsGetsNothingMore) {
    // At 600 baud the job's exchanges after "ime" take about half a second: time enough to
    // close the window in their midst.
    sim::Simulator slow(sim::Options{.baud = 600});
    ASSERT_TRUE(slow.start(com_link(1)));
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    const std::size_t mark = ui.mark();
    const std::size_t sent = slow.received().size();
    place_request(state, request_code_for(JOB_SHOW_RECORDING_PARAMETERS), REQUESTER);
    ASSERT_TRUE(slow.wait_for_commands([sent](const std::vector<std::string>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(sent), r.end(), "ime") != r.end();
    }));
    {
        std::lock_guard lock(state.lock);
        state.request_window = NO_WINDOW;
    }
    ASSERT_TRUE(slow.wait_for_commands([sent](const std::vector<std::string>& r) {
        return std::find(r.begin() + static_cast<std::ptrdiff_t>(sent), r.end(), "xme") != r.end();
    }));
    ASSERT_TRUE(wait_cycles(cycles() + 1));
    for (const WindowCall& c : ui.calls_since(mark)) EXPECT_NE(c.window, REQUESTER) << c.kind << " on item " << c.item;
    {
        std::lock_guard lock(state.lock);
        EXPECT_EQ(state.request_code, 0u);
    }
    EXPECT_EQ(losses(), 0u);
    comm.stop_and_join();  // before the instrument goes
}

const std::set<int> PARAMETER_CONTROLS = {ITEM_RECORDING_INTERVAL, ITEM_RECORDING_INTERVAL_SPIN, ITEM_MODE_OFF,
                                          ITEM_MODE_BLOCKING, ITEM_MODE_CONTINUOUS, ITEM_OK};

TEST_F(JobsTest, RecordingParametersFillTheWindowWithIntervalModeAndMemoryUse) {
    ASSERT_NO_FATAL_FAILURE(connect());
    struct Case {
        const char* what;
        std::function<void()> set_up;
        std::int64_t interval;
        int button;
        const char* status;
    };
    // One instrument through all rows: each row records on top of the rows before it.
    const Case cases[] = {
        {"half full, recording until full", [&] { fill(2048, 1); }, 1440, ITEM_MODE_BLOCKING,
         "Pamięć rejestrująca wypełniona w 50%"},
        {"one record short of full, recording off",
         [&] {
             fill(2047, 1);
             sim.set_recording(15, 0);
         },
         15, ITEM_MODE_OFF, "Pamięć rejestrująca wypełniona w 99%"},
        {"wrapped, continuous", [&] { fill(1, 3); }, 1440, ITEM_MODE_CONTINUOUS, "Pamięć rejestrująca wypełniona w 100%"},
        {"a data error in a wrapped memory", [&] { sim.set_data_error(true); }, 1440, ITEM_MODE_CONTINUOUS,
         "Wystąpił nieusuwalny błąd danych - skasuj pamięć"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set_up();
        const auto shown = show_recording_parameters();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->intervals, std::vector<std::int64_t>{c.interval});
        EXPECT_EQ(shown->checked, std::vector<int>{c.button});
        EXPECT_EQ(shown->enabled, PARAMETER_CONTROLS);
        EXPECT_EQ(shown->texts, std::vector<std::string>{c.status});
        EXPECT_EQ(shown->posts, 0u);
    }
    EXPECT_EQ(losses(), 0u);
}

TEST_F(JobsTest, TheOffButtonFollowsTheRecordingBitEvenWithTheContinuousBitSet) {
    // The simulator refuses mode 2, so this state word comes from a scripted instrument.
    ScriptedInstrument instrument(com_link(1), {{"erd 0", "erd:188\r\n"},
                                                {"erd 1", "erd:24910\r\n"},
                                                {"id", "id:Barometr ze skryptu \r\n"},
                                                {"err", "err:0\r\n"},
                                                {"prs", "prs:10132\r\n"},
                                                {"tim", "tim:1:1:0:0:0\r\n"},
                                                {"ime", "ime:3c\r\n"},
                                                {"sts", "sts:2\r\n"},
                                                {"xme", "xme:400\r\n"}});
    ASSERT_TRUE(instrument.linked());
    comm.start(state);
    ASSERT_TRUE(wait_identifications(SERIAL, 1));
    const auto shown = show_recording_parameters();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->intervals, std::vector<std::int64_t>{60});
    EXPECT_EQ(shown->checked, std::vector<int>{ITEM_MODE_OFF});
    EXPECT_EQ(shown->texts, std::vector<std::string>{"Pamięć rejestrująca wypełniona w 25%"});
    comm.stop_and_join();  // before the instrument goes
}

TEST_F(JobsTest, WritingRecordingParametersSetsTheIntervalThenTheMode) {
    ASSERT_NO_FATAL_FAILURE(connect());
    struct Case {
        const char* what;
        std::uint16_t interval;
        std::uint16_t mode;
        bool ok;
        bool mode_sent;
        std::uint16_t interval_after;
        std::uint16_t mode_bits_after;
    };
    // One instrument through all rows: a refused row leaves the settings of the row before.
    const Case cases[] = {
        {"continuous every 15 minutes", 15, 3, true, true, 15, RECORDING_ON | RECORDING_CONTINUOUS},
        {"until full, once a day", 1440, 1, true, true, 1440, RECORDING_ON},
        {"off, every 7 minutes", 7, 0, true, true, 7, 0},
        {"interval 0, refused: the mode is never sent", 0, 3, false, false, 7, 0},
        {"mode 2, refused after the interval took", 30, 2, false, true, 30, 0},
    };
    std::size_t lost = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t sent = sim.received().size();
        const auto code =
            request_code_for(JOB_WRITE_RECORDING_PARAMETERS, encode_recording_argument({c.interval, c.mode}));
        EXPECT_EQ(ask(code, MSG_RECORDING_WRITTEN), (Answer{c.ok ? 1u : 0u, 0}));
        const auto commands = sim.received();
        EXPECT_EQ(commands_from(commands, sent, "ime "), std::vector<std::string>{"ime " + std::to_string(c.interval)});
        EXPECT_EQ(commands_from(commands, sent, "sts "),
                  c.mode_sent ? std::vector<std::string>{"sts " + std::to_string(c.mode)} : std::vector<std::string>{});
        EXPECT_EQ(sim.recording_interval(), c.interval_after);
        EXPECT_EQ(sim.state_word() & (RECORDING_ON | RECORDING_CONTINUOUS), c.mode_bits_after);
        if (!c.ok) {
            ++lost;
            ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), lost));
            ASSERT_TRUE(wait_identifications(SERIAL, lost + 1));
        }
    }
    EXPECT_EQ(losses(), lost);
}

// Seconds from `now` to the instrument's clock, the instrument's date taken in now's year.
std::int64_t seconds_ahead(const sim::Simulator::Clock& clock, const SystemTime& now) {
    SystemTime instrument = now;
    instrument.day = static_cast<std::uint16_t>(clock.day);
    instrument.month = static_cast<std::uint16_t>(clock.month);
    instrument.hour = static_cast<std::uint16_t>(clock.hour);
    instrument.minute = static_cast<std::uint16_t>(clock.minute);
    instrument.second = static_cast<std::uint16_t>(clock.second);
    return (file_time(instrument).value_or(0) - file_time(now).value_or(0)) / 10'000'000;
}

TEST_F(JobsTest, ClockSyncSetsSixRegistersInOrderFromOneReadingOfTheComputersClock) {
    sim.set_clock_offset(-(3h + 17min + 23s));
    ASSERT_NO_FATAL_FAILURE(connect());
    std::size_t sent = sim.received().size();
    SystemTime before = local_time_now();
    before.milliseconds = 0;  // the registers take whole seconds
    EXPECT_EQ(ask(request_code_for(JOB_SYNC_CLOCKS), MSG_CLOCKS_SYNCED), (Answer{1, 0}));
    const SystemTime after = local_time_now();
    EXPECT_LE(std::abs(seconds_ahead(sim.clock(), local_time_now())), 2);

    const auto rtc = commands_from(sim.received(), sent, "rtc ");
    ASSERT_EQ(rtc.size(), 6u);
    std::vector<int> registers, values;
    for (const std::string& command : rtc) {
        int reg = -1, value = -1;
        const char* end = command.data() + command.size();
        const auto first = std::from_chars(command.data() + 4, end, reg);
        const auto second = std::from_chars(first.ptr + 1, end, value);
        ASSERT_TRUE(first.ec == std::errc{} && *first.ptr == ' ' && second.ec == std::errc{} && second.ptr == end) << command;
        registers.push_back(reg);
        values.push_back(value);
    }
    // Seconds to 0 first, so that no minute rolls over while the other registers are set.
    EXPECT_EQ(registers, (std::vector<int>{RTC_SECOND, RTC_DAY, RTC_MONTH, RTC_MINUTE, RTC_HOUR, RTC_SECOND}));
    EXPECT_EQ(values[0], 0);
    // The five values are one moment of the computer's clock, between the test's two readings.
    SystemTime set = before;
    set.day = static_cast<std::uint16_t>(values[1]);
    set.month = static_cast<std::uint16_t>(values[2]);
    set.minute = static_cast<std::uint16_t>(values[3]);
    set.hour = static_cast<std::uint16_t>(values[4]);
    set.second = static_cast<std::uint16_t>(values[5]);
    ASSERT_TRUE(file_time(set));
    EXPECT_GE(*file_time(set), *file_time(before));
    EXPECT_LE(*file_time(set), *file_time(after));

    // A changed echo ends the sequence there, fails the job and drops the link.
    sim.set_clock_offset(-1h);
    sent = sim.received().size();
    sim.inject_fault(sim::Fault::WRONG_ECHO, "rtc 3");
    EXPECT_EQ(ask(request_code_for(JOB_SYNC_CLOCKS), MSG_CLOCKS_SYNCED), (Answer{0, 0}));
    const auto cut = commands_from(sim.received(), sent, "rtc ");
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_TRUE(cut[2].starts_with("rtc 3 ")) << cut[2];
    ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), 1));
    ASSERT_TRUE(wait_identifications(SERIAL, 2));
}

TEST_F(JobsTest, HistoryRefreshListsEachPointAtItsPositionAndKeepsTheListsPlace) {
    set_history({180, 5, 60});
    sim.set_history_value(5, 10005);
    sim.set_history_value(60, 0);  // the instrument has no value for that minute
    ASSERT_NO_FATAL_FAILURE(connect());
    windows().list_set_selection(MAIN_WINDOW, ITEM_HISTORY_LIST, 2);
    windows().list_set_top_index(MAIN_WINDOW, ITEM_HISTORY_LIST, 1);
    std::size_t mark = ui.mark();
    const std::size_t sent = sim.received().size();
    place_request(state, request_code_for(JOB_REFRESH_HISTORY), MAIN_WINDOW);
    ASSERT_TRUE(wait_history_refreshed(mark));
    EXPECT_EQ(commands_from(sim.received(), sent, "his "), (std::vector<std::string>{"his 180", "his 5", "his 60"}));
    // Sorted by text; the item data is the point's place in the history.
    EXPECT_EQ(history_lines(), (std::vector<std::pair<std::string, std::int64_t>>{
                                   {"005 min. : 1000.5 hPa", 1}, {"060 min. : ????? hPa", 2}, {"180 min. : 1013.2 hPa", 0}}));
    EXPECT_EQ(windows().list_get_selection(MAIN_WINDOW, ITEM_HISTORY_LIST), 2);
    EXPECT_EQ(windows().list_get_top_index(MAIN_WINDOW, ITEM_HISTORY_LIST), 1);

    set_history({});
    mark = ui.mark();
    place_request(state, request_code_for(JOB_REFRESH_HISTORY), MAIN_WINDOW);
    ASSERT_TRUE(wait_history_refreshed(mark));
    EXPECT_EQ(history_lines(), (std::vector<std::pair<std::string, std::int64_t>>{{" ", 0}}));
    EXPECT_EQ(losses(), 0u);
}

TEST_F(JobsTest, EveryFailingJobAnswersBeforeTheLinkIsDroppedAndRebuilt) {
    set_history({3});
    ASSERT_NO_FATAL_FAILURE(connect());
    struct Case {
        const char* what;
        std::uint32_t code;
        sim::Fault fault;
        const char* command;
        std::uint32_t answer_id;  // 0: the job answers with no message
        Answer answer;
    };
    const Case cases[] = {
        {"a page with a bad check word", request_code_for(JOB_READ_MEMORY_PAGE, 4), sim::Fault::BAD_PAGE_CHECK, "mem",
         MSG_MEMORY_PAGE, PAGE_FAILED},
        {"a page with a changed echo", request_code_for(JOB_READ_MEMORY_PAGE, 5), sim::Fault::WRONG_ECHO, "mem",
         MSG_MEMORY_PAGE, PAGE_FAILED},
        {"memory info with garbage for the state word", request_code_for(JOB_MEMORY_INFO), sim::Fault::GARBAGE, "sts",
         MSG_MEMORY_INFO, {0, 0}},
        {"an erase answered with garbage", request_code_for(JOB_ERASE_MEMORY), sim::Fault::GARBAGE, "xme 2750",
         MSG_MEMORY_ERASED, {ERASE_FAILED, 0}},
        {"the serial number before an erase with garbage", request_code_for(JOB_ERASE_MEMORY), sim::Fault::GARBAGE,
         "erd 1", MSG_MEMORY_ERASED, {ERASE_FAILED, 0}},
        {"a changed interval echo", request_code_for(JOB_WRITE_RECORDING_PARAMETERS, encode_recording_argument({5, 1})),
         sim::Fault::WRONG_ECHO, "ime", MSG_RECORDING_WRITTEN, {0, 0}},
        {"a changed clock register echo", request_code_for(JOB_SYNC_CLOCKS), sim::Fault::WRONG_ECHO, "rtc",
         MSG_CLOCKS_SYNCED, {0, 0}},
        {"recording parameters without the write position", request_code_for(JOB_SHOW_RECORDING_PARAMETERS),
         sim::Fault::GARBAGE, "xme", 0, {}},
        {"a history point cut off midway", request_code_for(JOB_REFRESH_HISTORY), sim::Fault::MIDWAY_SILENCE, "his", 0, {}},
    };
    std::size_t round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t mark = ui.mark();
        sim.inject_fault(c.fault, c.command);
        {
            std::lock_guard lock(state.lock);
            state.erase_serial = SERIAL;
        }
        place_request(state, c.code, REQUESTER);
        ++round;
        ASSERT_TRUE(wait_identifications(static_cast<std::uint32_t>(NO_VALUE), round));
        const auto calls = ui.calls_since(mark);
        const auto loss = std::find_if(calls.begin(), calls.end(), [](const WindowCall& c) {
            return c.kind == WindowCall::POST && c.window == MAIN_WINDOW && c.message.id == MSG_INSTRUMENT_IDENTIFIED &&
                   c.message.wparam == static_cast<std::uint32_t>(NO_VALUE);
        });
        std::vector<std::ptrdiff_t> answers;
        for (auto call = calls.begin(); call != calls.end(); ++call) {
            if (call->window != REQUESTER) continue;
            EXPECT_TRUE(call->kind == WindowCall::POST) << "window call " << call->kind << " on item " << call->item;
            if (call->kind == WindowCall::POST) answers.push_back(call - calls.begin());
        }
        if (c.answer_id == 0) {
            EXPECT_TRUE(answers.empty());
        } else {
            ASSERT_EQ(answers.size(), 1u);
            const WindowMessage& m = calls[static_cast<std::size_t>(answers[0])].message;
            EXPECT_EQ(m.id, c.answer_id);
            EXPECT_EQ((Answer{m.wparam, m.lparam}), c.answer);
            EXPECT_LT(answers[0], loss - calls.begin());
        }
        ASSERT_TRUE(wait_identifications(SERIAL, round + 1));
    }
    EXPECT_EQ(losses(), std::size(cases));
}
}  // namespace
