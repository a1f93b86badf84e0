/*
 * Tests the log file layer: formatting one record under different locales, closing a descriptor
 * whose flush stalls, the status text for each log result, and how open_log_file creates, erases
 * or appends, warns, and hands over to an installed settings dialog. The OpenLogFileTest fixture
 * owns a temporary folder, scripted message boxes that record each box shown and give back queued
 * answers, and an AppState whose chosen file is set through choose. Its destructor closes any
 * descriptor a test leaves open. lock_is_free probes with a second open whether the exclusive
 * flock on the log file is held.
 */
#include "logging/log_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/locale_format.h"
#include "state/messages.h"
#include "tests/support/file_bytes.h"
#include "tests/support/recording_windows.h"
#include "tests/support/scoped_locale.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/stalled_disk.h"
#include "tests/support/temp_folder.h"

namespace {

// Whether some other open of the file could take the lock now.
bool lock_is_free(const std::string& path) {
    // A file that cannot be opened counts as locked. flock locks belong to the open file
    // description, so this fresh open conflicts with the log's lock even inside the same process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    // Closing fd drops the lock if the probe just took it, so the probe never leaves the file
    // locked.
    return free;
}

// A fixed time, so that every expected line in the format cases can be written out in full.
SystemTime noon_time() {
    SystemTime t;
    t.year = 2024, t.month = 1, t.day = 12, t.hour = 14, t.minute = 5, t.second = 7;
    return t;
}

// LIST keeps a fixed year-first date and a dot decimal, while TEXT follows the locale: day-first
// with a comma under Polish, and month-first with AM/PM under C. Pressure is in tenths, so 10132
// prints as 1013.2 and -5 as -0.5. NO_VALUE prints as question marks, and header puts a column
// line first.
TEST(LogLine, BothFormatsWithAndWithoutHeader) {
    ScopedLocale polish("pl_PL.UTF-8");
    const struct {
        LogFormat format;
        std::int32_t pressure;
        bool header;
        const char* expected;
    } cases[] = {
        {LogFormat::LIST, 10132, true, "Data i Godzina,Ci\x9Cnienie[hPa]\r\n2024.01.12 14:05:07,1013.2\r\n"},
        {LogFormat::TEXT, 10132, true, "Data i Godzina\tCi\x9Cnienie[hPa]\r\n12.01.2024 14:05:07\t1013,2\r\n"},
        {LogFormat::LIST, -5, false, "2024.01.12 14:05:07,-0.5\r\n"},
        {LogFormat::TEXT, -5, false, "12.01.2024 14:05:07\t-0,5\r\n"},
        {LogFormat::LIST, NO_VALUE, false, "2024.01.12 14:05:07,?????\r\n"},
        {LogFormat::TEXT, NO_VALUE, false, "12.01.2024 14:05:07\t?????\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(log_line(c.format, c.pressure, noon_time(), c.header), c.expected) << c.expected;

    ScopedLocale posix("C");
    EXPECT_EQ(log_line(LogFormat::TEXT, 10132, noon_time(), false), "1/12/24 2:05:07 PM\t1013.2\r\n");
}

TEST(LogLine, TheLineBufferCountsTheBytesWritten) {
    // Dzongkha dates and times take three bytes a character in UTF-8, one in the file: the
    // record overflows 100 bytes only before its conversion, and is written whole.
    ScopedLocale dzongkha("dz_BT.UTF-8");
    // The expected text is built in UTF-8 from the same date and time formatters that log_line
    // uses. It is longer than LOG_LINE_SIZE, but its Windows-1250 form is not. The check shows
    // that the size limit counts converted bytes and that nothing is cut.
    const std::string whole = "Data i Godzina\tCiśnienie[hPa]\r\n" + format_short_date(noon_time()) + " " +
                              format_time_with_seconds(noon_time()) + "\t1013.2\r\n";
    ASSERT_GT(whole.size(), LOG_LINE_SIZE);
    const std::string line = log_line(LogFormat::TEXT, 10132, noon_time(), true);
    EXPECT_EQ(line, utf8_to_windows1250(whole));
    EXPECT_LE(line.size(), LOG_LINE_SIZE);
}

// A dialog that closes the log file must come back even when the disk never finishes the
// flush; the descriptor is closed once the disk answers.
TEST(CloseLogDescriptor, AFlushThatNeverReturnsHoldsTheCallerForTheWaitOnly) {
    using namespace std::chrono_literals;
    TempFolder folder;
    const int fd = ::open(folder.file("pomiary.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // StalledDisk::SYNCS holds the flush inside close_log_descriptor, not the open above.
    StalledDisk disk(StalledDisk::SYNCS);
    const auto start = std::chrono::steady_clock::now();
    // The close runs on its own thread, so the test can time it while the flush hangs.
    auto close = std::async(std::launch::async, [fd] { close_log_descriptor(fd, LOG_CLOSE_WAIT); });
    ASSERT_TRUE(disk.wait_stuck());
    const bool returned = close.wait_for(20s) == std::future_status::ready;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The disk is released before any assertion can end the test, because the std::async future's
    // destructor would otherwise wait forever for the task.
    disk.release();
    close.get();
    ASSERT_TRUE(returned) << "the close waited on a flush that did not return";
    // The caller is held for the whole LOG_CLOSE_WAIT, not let go early, and for no longer than 3
    // s.
    EXPECT_GE(elapsed, LOG_CLOSE_WAIT) << "a disk that may still answer is given the whole wait";
    EXPECT_LT(elapsed, 3s);
    // The descriptor is closed only after the stalled flush returns, and not by the caller that
    // gave up waiting.
    EXPECT_TRUE(disk.wait_returned_and_closed());
}

// The interval shows as hours, minutes and seconds, with hours never wrapped: 3661 gives 01h 01m
// 01s and 360000 gives 100h. When logging is disabled the result is ignored. Each single error bit
// has its own text, while two bits together or the unknown code 1 fall to the generic I/O text.
TEST(ShowLogStatus, TextForEachOutcome) {
    RecordingWindows windows;
    const struct {
        bool enabled;
        std::uint32_t interval_s;
        std::uint32_t result;
        const char* expected;
    } cases[] = {
        {true, 3661, LOG_OK, "Rejestracja do pliku co 01h 01m 01s --> OK"},
        {true, 60, LOG_OK, "Rejestracja do pliku co 00h 01m 00s --> OK"},
        {true, 360000, LOG_OK, "Rejestracja do pliku co 100h 00m 00s --> OK"},
        {false, 0, LOG_OK, "Bez rejestracji do pliku"},
        {true, 60, LOG_ERR_NOT_OPEN, "Błąd podczas otwierania pliku do zapisu"},
        {true, 60, LOG_ERR_WRITE, "Błąd podczas zapisu do pliku"},
        {true, 60, LOG_ERR_FLUSH, "Błąd podczas zamykania pliku"},
        {true, 60, LOG_ERR_WRITE | LOG_ERR_FLUSH, "Nieznany błąd I/O"},
        {true, 60, 1, "Nieznany błąd I/O"},
    };
    for (const auto& c : cases) {
        show_log_status(5, c.enabled, c.interval_s, c.result);
        EXPECT_EQ(windows.text(5, ITEM_LOG_STATUS), c.expected);
    }
}

// Installs a log settings dialog for one test and puts the previous one back.
class ScopedDialog {
public:
    // install_log_settings_dialog returns the runner it replaces. The destructor puts that runner
    // back, so one test's dialog never reaches the next test.
    explicit ScopedDialog(LogSettingsRunner dialog) : previous_(install_log_settings_dialog(std::move(dialog))) {}
    ~ScopedDialog() { install_log_settings_dialog(std::move(previous_)); }

private:
    LogSettingsRunner previous_;
};

// The two box texts open_log_file shows: the question when the chosen file already exists, and the
// warning when it cannot take the file.
constexpr const char* QUESTION = "Plik rejestracji pomiarów już istnieje. Skasować go?";
constexpr const char* WARNING = "Wybrany plik rejestracji wyników pomiaru jest niedostępny.";

class OpenLogFileTest : public ::testing::Test {
protected:
    // The owner window that every box shown is expected to name.
    static constexpr WindowHandle MAIN = 3;

    OpenLogFileTest() {
        state.main_window = MAIN;
        state.log_enabled = true;
        choose(path);
    }
    ~OpenLogFileTest() override {
        if (state.log_file >= 0) ::close(state.log_file);
    }

    void choose(const std::string& file) {
        set_log_file_name(state, file.c_str());
    }
    void close_log() {
        ::close(state.log_file);
        state.log_file = -1;
    }
    // The texts of the boxes shown, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& box : boxes.shown()) out.push_back(box.text);
        return out;
    }

    TempFolder folder;
    // Declared after folder, so that folder already exists when path is built from it.
    const std::string path = folder.file("pomiary.txt");
    ScriptedMessageBoxes boxes;
    AppState state;
};

// Returns 1 and touches nothing when logging is off, or when a descriptor is already held; the
// held descriptor is kept as it is.
TEST_F(OpenLogFileTest, NothingToDoWhenLoggingIsOffOrTheFileIsOpen) {
    state.log_enabled = false;
    EXPECT_EQ(open_log_file(state, true), 1);
    EXPECT_EQ(state.log_file, -1);
    EXPECT_FALSE(std::filesystem::exists(path));

    state.log_enabled = true;
    const int open_one = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    state.log_file = open_one;
    EXPECT_EQ(open_log_file(state, true), 1);
    EXPECT_EQ(state.log_file, open_one);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(OpenLogFileTest, NewFileIsCreatedLockedAndNotInherited) {
    EXPECT_EQ(open_log_file(state, false), 1);
    ASSERT_GE(state.log_file, 0);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(std::filesystem::exists(path));
    // FD_CLOEXEC means child processes do not inherit the log descriptor.
    EXPECT_NE(::fcntl(state.log_file, F_GETFD) & FD_CLOEXEC, 0);
    // The open holds an exclusive flock that lasts only until the descriptor is closed.
    EXPECT_FALSE(lock_is_free(path));
    close_log();
    EXPECT_TRUE(lock_is_free(path));
}

TEST_F(OpenLogFileTest, OnlyTheDefaultLogFolderIsMadeOnFirstUse) {
    // XDG_DATA_HOME points into the temporary folder, so default_log_folder lies inside it and is
    // made fresh by this test.
    ScopedVariable data("XDG_DATA_HOME", folder.file("data").c_str());
    const std::string in_default = default_log_folder() + "/vt310.TXT";
    choose(in_default);
    EXPECT_EQ(open_log_file(state, false), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(in_default));
    // The folder that is made is private to its owner, mode 0700.
    EXPECT_EQ(std::filesystem::status(default_log_folder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    close_log();

    // A folder the user named, or one below the default folder, is never made.
    for (const std::string& chosen : {folder.file("typo/pomiary.txt"), default_log_folder() + "/sub/pomiary.txt"}) {
        choose(chosen);
        EXPECT_EQ(open_log_file(state, false), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(chosen).parent_path())) << chosen;
    }
    EXPECT_EQ(texts(), std::vector<std::string>(2, WARNING));
}

// IDYES truncates the old file and IDNO appends to it. Writing "new" straight through the returned
// descriptor shows which of the two happened.
TEST_F(OpenLogFileTest, ExistingFileIsErasedOrAppendedToAsAnswered) {
    const struct {
        int answer;
        const char* expected;
    } cases[] = {{IDYES, "new\r\n"}, {IDNO, "old\r\nnew\r\n"}};
    for (const auto& c : cases) {
        write_bytes(path, "old\r\n");
        boxes.answer_next(c.answer);
        EXPECT_EQ(open_log_file(state, false), 1);
        ASSERT_GE(state.log_file, 0);
        ASSERT_EQ(::write(state.log_file, "new\r\n", 5), 5);
        EXPECT_EQ(read_bytes(path), c.expected);
        close_log();
    }
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, QUESTION);
    // "Nie" is the default button: a reflexive Enter must not empty the log.
    EXPECT_EQ(shown[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    // The question box is owned by the main window.
    EXPECT_EQ(shown[0].owner, MAIN);
}

// Cancel gives 0 but leaves log_enabled on, shows no warning, keeps the old contents and leaves no
// lock behind.
TEST_F(OpenLogFileTest, CancelLeavesTheFileAloneAndGivesUp) {
    write_bytes(path, "old\r\n");
    boxes.answer_next(IDCANCEL);
    EXPECT_EQ(open_log_file(state, false), 0);
    EXPECT_EQ(state.log_file, -1);
    EXPECT_TRUE(state.log_enabled);
    EXPECT_EQ(texts(), std::vector<std::string>{QUESTION});  // no warning after a cancel
    EXPECT_EQ(read_bytes(path), "old\r\n");
    EXPECT_TRUE(lock_is_free(path));
}

TEST_F(OpenLogFileTest, UnreachableOrLockedFileWarnsAndKeepsItsContents) {
    // A file another program (or instance) holds: its contents must survive, unasked.
    write_bytes(path, "theirs\r\n");
    const int holder = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A second open takes the exclusive lock, standing in for another program. open_log_file must
    // then fail without asking or truncating.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(open_log_file(state, false), 0);
    ::close(holder);
    EXPECT_EQ(read_bytes(path), "theirs\r\n");

    choose(folder.file("missing/pomiary.txt"));
    EXPECT_EQ(open_log_file(state, true), 0);  // no dialog installed: as if cancelled

    EXPECT_EQ(state.log_file, -1);
    EXPECT_TRUE(state.log_enabled);
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, WARNING);
        EXPECT_EQ(box.flags, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(box.owner, MAIN);
    }
}

// Each case starts from an unreachable file, so the warning shows and the dialog runs exactly
// once. A dialog result of 0 gives 0. A result of 1 with a good file chosen opens that file. A
// result of 1 with logging turned off gives 1 and leaves no file open.
TEST_F(OpenLogFileTest, SettingsDialogDecidesWhatHappensNext) {
    const std::string missing = folder.file("missing/pomiary.txt");
    const struct {
        const char* name;
        int dialog_result;
        bool turn_off;
        bool choose_good_file;
        int expected;
        bool expect_open;
    } cases[] = {
        {"cancelled", 0, false, false, 0, false},
        {"another file chosen", 1, false, true, 1, true},
        {"logging turned off", 1, true, false, 1, false},
    };
    for (const auto& c : cases) {
        choose(missing);
        state.log_enabled = true;
        int calls = 0;
        ScopedDialog dialog([&](AppState& s) {
            ++calls;
            // The callback changes the shared state only while holding s.lock.
            std::lock_guard lock(s.lock);
            if (c.turn_off) s.log_enabled = false;
            if (c.choose_good_file) choose(path);
            return c.dialog_result;
        });
        EXPECT_EQ(open_log_file(state, true), c.expected) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(state.log_file >= 0, c.expect_open) << c.name;
        EXPECT_EQ(state.log_enabled, !c.turn_off) << c.name;
        if (state.log_file >= 0) close_log();
    }
    EXPECT_EQ(texts(), std::vector<std::string>(3, WARNING));
    // The file exists because the second case opened it.
    EXPECT_TRUE(std::filesystem::exists(path));
}

// The first answer, Cancel, hands over to the dialog, which returns 1 without changing the file.
// The same question is then asked again, and the queued No makes the open append.
TEST_F(OpenLogFileTest, AfterTheDialogTheSameFileIsAskedAboutAgain) {
    write_bytes(path, "old\r\n");
    boxes.answer_next(IDCANCEL);
    boxes.answer_next(IDNO);
    int calls = 0;
    ScopedDialog dialog([&](AppState&) { return ++calls, 1; });
    EXPECT_EQ(open_log_file(state, true), 1);
    EXPECT_EQ(calls, 1);
    ASSERT_GE(state.log_file, 0);
    EXPECT_EQ(texts(), std::vector<std::string>(2, QUESTION));
    EXPECT_EQ(write_log_record(state.log_file, "new\r\n"), LOG_OK);
    EXPECT_EQ(read_bytes(path), "old\r\nnew\r\n");
}

// A second writer appends between two records, and the next record still lands after that writer's
// bytes.
TEST_F(OpenLogFileTest, RecordsGoToTheFileEndWhoeverElseWritesOrCutsIt) {
    ASSERT_EQ(open_log_file(state, false), 1);
    EXPECT_EQ(write_log_record(state.log_file, "one\r\n"), LOG_OK);
    const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(other, "theirs\r\n", 8), 8);
    ::close(other);
    EXPECT_EQ(write_log_record(state.log_file, "two\r\n"), LOG_OK);
    EXPECT_EQ(read_bytes(path), "one\r\ntheirs\r\ntwo\r\n");

    // Copied away and cut to nothing by a log rotation: no hole of NUL bytes in front.
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(write_log_record(state.log_file, "three\r\n"), LOG_OK);
    EXPECT_EQ(read_bytes(path), "three\r\n");
}

// A fifo is refused both with a reader and without one, and the open returns instead of blocking.
// /dev/null, a character device, is refused as well. Each refusal shows one warning.
TEST_F(OpenLogFileTest, OnlyARegularFileIsTakenAndAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    choose(fifo);
    // With a reader an open for writing would succeed; without one it would wait for good.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(open_log_file(state, false), 0);
    ::close(reader);
    EXPECT_EQ(open_log_file(state, false), 0);
    choose("/dev/null");
    EXPECT_EQ(open_log_file(state, false), 0);
    EXPECT_EQ(state.log_file, -1);
    EXPECT_EQ(texts(), std::vector<std::string>(3, WARNING));
}

}  // namespace
