#include "logging/log_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "logging/log_file.h"
#include "state/messages.h"
#include "tests/support/full_disk.h"
#include "tests/support/recording_windows.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* OK_EVERY_SECOND = "Rejestracja do pliku co 00h 00m 01s --> OK";
constexpr const char* LIST_HEADER = "Data i Godzina,Ci\x9Cnienie\\[hPa\\]\r\n";
constexpr const char* LIST_RECORD = "\\d{4}\\.\\d{2}\\.\\d{2} \\d{2}:\\d{2}:\\d{2},1013\\.2\r\n";

// One writer thread over a scratch log file, in a Polish locale. Each test gets its own
// state, as the stop signal can be raised only once.
class LogWriterTest : public ::testing::Test {
protected:
    static constexpr WindowHandle MAIN = 3;

    LogWriterTest() {
        if (const char* value = std::getenv("LC_ALL")) saved_locale_ = value;
        setenv("LC_ALL", "pl_PL.UTF-8", 1);
        std::string pattern = (std::filesystem::temp_directory_path() / "vt310-writer-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        path_ = (folder_ / "pomiary.txt").string();
        file_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        set_log_file_name(state, path_.c_str());

        state.main_window = MAIN;
        state.log_event = std::make_unique<ManualResetEvent>(true);
        state.log_enabled = true;
        state.log_interval_s = 1;
        state.log_format = LogFormat::LIST;
        state.log_file = file_;
        state.pressure = 10132;
        state.device_status = 0;
    }

    ~LogWriterTest() override {
        stop();
        ::close(file_);
        std::filesystem::remove_all(folder_);
        if (saved_locale_) setenv("LC_ALL", saved_locale_->c_str(), 1);
        else unsetenv("LC_ALL");
    }

    void start() {
        writer_.emplace(state);
        // The first cycle ended: its pressure goes into the records.
        CycleReading reading;
        reading.pressure = state.pressure;
        reading.status = state.device_status;
        writer_->cycle_ended(reading);
    }

    // The writer's owner joins it, or leaves behind one stuck in a write past its wait.
    void stop() {
        if (!writer_) return;
        state.stop.request();
        writer_.reset();
    }

    void set_log_file(int fd) {
        std::lock_guard lock(state.log_lock);
        state.log_file = fd;
    }

    // Waits for the log status line to have been set to `text` `count` times in all.
    bool status_shown(const std::string& text, std::size_t count = 1,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return windows.wait_for_count(text_set(ITEM_LOG_STATUS, text), count, timeout);
    }
    // Waits for the status line to be set to `text` after journal position `mark`.
    bool status_shown_after(std::size_t mark, const std::string& text) {
        return windows.wait_until([&](const std::vector<WindowCall>& journal) {
            for (std::size_t i = mark; i < journal.size(); ++i)
                if (text_set(ITEM_LOG_STATUS, text)(journal[i])) return true;
            return false;
        });
    }

    std::string file_bytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int log_fd() const { return file_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& path() const { return path_; }
    // Waits until the log file holds a header and a record again.
    bool file_made_again() {
        return windows.wait_until([&](const std::vector<WindowCall>&) {
            return std::regex_match(file_bytes(), std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + ")+"));
        });
    }

    RecordingWindows windows;
    AppState state;

private:
    std::optional<std::string> saved_locale_;
    std::filesystem::path folder_;
    std::string path_;
    int file_ = -1;
    std::optional<LogWriterThread> writer_;
};

TEST_F(LogWriterTest, FirstRecordAtOnceAndAShorterIntervalTakesEffectAtTheNextSecond) {
    state.log_interval_s = 3600;
    start();
    ASSERT_TRUE(status_shown("Rejestracja do pliku co 01h 00m 00s --> OK"));
    {
        std::lock_guard lock(state.lock);
        state.log_interval_s = 1;
    }
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));
    stop();
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + "){2,}")))
        << bytes;
}

TEST_F(LogWriterTest, TextRecordsReachTheFileInWindows1250) {
    state.log_format = LogFormat::TEXT;
    state.pressure = NO_VALUE;
    state.device_status = STATUS_NO_LINK;
    start();
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));
    stop();
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex("Data i Godzina\tCi\x9Cnienie\\[hPa\\]\r\n"
                                                   "(\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}\t\\?{5}\r\n)+")))
        << bytes;
}

TEST_F(LogWriterTest, PosixTimesReachTheFileWithAPlainSpace) {
    setenv("LC_ALL", "C", 1);
    state.log_format = LogFormat::TEXT;
    start();
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));
    stop();
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_search(
        bytes, std::regex("\r\n\\d{1,2}/\\d{1,2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} [AP]M\t1013\\.2\r\n")))
        << bytes;
}

TEST_F(LogWriterTest, LoggingTurnedOnLaterStillStartsWithTheHeader) {
    state.log_enabled = false;
    start();
    ASSERT_TRUE(status_shown("Bez rejestracji do pliku"));
    EXPECT_EQ(file_bytes(), "");
    {
        std::lock_guard lock(state.lock);
        state.log_enabled = true;
    }
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));
    stop();
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + ")+"))) << bytes;
}

TEST_F(LogWriterTest, FailedWritesLeaveWholeLinesAndTheHeaderComesWithTheFirstRecordThatFits) {
    // The header and a record make 58 bytes: the first record stops at the limit.
    FileSizeLimit limit(40);
    start();
    ASSERT_TRUE(status_shown("Błąd podczas zapisu do pliku"));
    std::size_t mark = windows.mark();
    limit.lift();
    ASSERT_TRUE(status_shown_after(mark, OK_EVERY_SECOND));

    // A full disk in the middle of the run: whichever record meets the limit stops part-way.
    mark = windows.mark();
    limit.set(file_bytes().size() + 38);
    ASSERT_TRUE(status_shown_after(mark, "Błąd podczas zapisu do pliku"));
    mark = windows.mark();
    limit.lift();
    ASSERT_TRUE(status_shown_after(mark, OK_EVERY_SECOND));
    stop();

    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + "){2,}")))
        << bytes;
}

TEST_F(LogWriterTest, ADeletedLogFileOrFolderIsMadeAgainWithItsHeader) {
    start();
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));
    std::filesystem::remove(path());
    ASSERT_TRUE(file_made_again()) << file_bytes();

    std::filesystem::remove_all(folder());
    const std::size_t mark = windows.mark();
    ASSERT_TRUE(status_shown_after(mark, "Błąd podczas otwierania pliku do zapisu"));
    std::filesystem::create_directory(folder());
    ASSERT_TRUE(file_made_again());
    stop();
    // The lines go on in the file at the path, the new one.
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + ")+"))) << bytes;
}

TEST_F(LogWriterTest, AResetEventFreezesTheCountAndSettingItContinuesIt) {
    const std::string ok_every_5s = "Rejestracja do pliku co 00h 00m 05s --> OK";
    state.log_interval_s = 5;
    start();
    ASSERT_TRUE(status_shown(ok_every_5s));
    // Two or three of the five seconds counted: none of these waits may see a record.
    EXPECT_FALSE(status_shown(ok_every_5s, 2, 2500ms));
    state.log_event->reset();
    EXPECT_FALSE(status_shown(ok_every_5s, 2, 3500ms)) << "the interval ran on while the event was reset";

    const auto set_at = std::chrono::steady_clock::now();
    state.log_event->set();
    ASSERT_TRUE(status_shown(ok_every_5s, 2));
    // Counting on from 2 or more takes at most 3 s; starting over would take 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - set_at, 4s);
}

TEST_F(LogWriterTest, StopEndsAWaitOnAResetEvent) {
    state.log_event->reset();
    start();
    ASSERT_TRUE(status_shown(OK_EVERY_SECOND));  // the first record does not wait for the event
    stop();                                       // aborts unless the writer returns
    EXPECT_EQ(windows.calls().size(), 1u);
}

}  // namespace

namespace {
TEST_F(LogWriterTest, TheHeaderWaitsForTheFirstRecordThatReachesAFile) {
    set_log_file(-1);
    start();
    ASSERT_TRUE(status_shown("Błąd podczas otwierania pliku do zapisu"));
    const std::size_t mark = windows.mark();
    set_log_file(log_fd());
    ASSERT_TRUE(status_shown_after(mark, OK_EVERY_SECOND));
    stop();
    const std::string bytes = file_bytes();
    EXPECT_TRUE(std::regex_match(bytes, std::regex(std::string(LIST_HEADER) + "(" + LIST_RECORD + ")+"))) << bytes;
}
}  // namespace
