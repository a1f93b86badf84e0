// The archive's writer as the communication thread drives it: the test plays that thread,
// calling cycle_ended with the readings it makes, taken at the times it chooses.
#include "archive/archive_writer.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/archive_reader.h"
#include "tests/archive/row_printing.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_folder.h"

namespace {
using namespace std::chrono_literals;

constexpr std::uint32_t SERIAL = 4242;
constexpr std::int64_t MINUTE = 29'000'000;  // some UTC minute of 2025

// The lines the archive says, in order.
class HeardLines {
public:
    HeardLines() {
        install_archive_reporter([this](const std::string& line) {
            std::lock_guard lock(lock_);
            lines_.push_back(line);
            changed_.notify_all();
        });
    }
    ~HeardLines() { install_archive_reporter({}); }
    bool wait_count(std::size_t count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 20s, [&] { return lines_.size() >= count; });
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// This thread, and the threads it starts meanwhile, obey the files' modes even under root,
// whose override of them is taken from this thread's effective capabilities (each thread has
// its own, and a new thread starts with its creator's); this thread has it back afterwards.
class ModesObeyed {
public:
    ModesObeyed() {
        if (::geteuid() != 0 || !get(saved_)) return;
        __user_cap_data_struct without[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved_), std::end(saved_), without);
        without[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = set(without);
    }
    ~ModesObeyed() {
        if (dropped_) set(saved_);
    }
    ModesObeyed(const ModesObeyed&) = delete;
    ModesObeyed& operator=(const ModesObeyed&) = delete;

private:
    static bool get(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool set(__user_cap_data_struct* data) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3]{};
    bool dropped_ = false;
};

class ArchiveWriterTest : public ::testing::Test {
protected:
    ArchiveWriterTest() { set_defaults(state); }

    void start() {
        writer = start_archive_writer(state, {path, {}, ARCHIVE_PENDING_LIMIT});
    }
    // One cycle of the communication thread that ended with this reading, `second` seconds
    // into `minute`.
    void cycle(std::int64_t minute, int second, std::optional<std::uint32_t> serial, std::int32_t pressure,
               std::uint32_t status = 0) {
        CycleReading reading;
        reading.serial = serial;
        reading.pressure = pressure;
        reading.status = status;
        reading.taken_ms = minute * 60'000 + second * 1000;
        writer->cycle_ended(reading);
    }
    std::vector<MinuteRow> rows(std::uint32_t serial = SERIAL) {
        return open_archive_reader(path)->rows(serial, INT64_MIN, INT64_MAX);
    }
    // The archive's thread writes when it gets to it: looked at until it has.
    bool wait_rows(std::size_t count, std::uint32_t serial = SERIAL, std::chrono::milliseconds wait = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (rows(serial).size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    TempFolder folder;
    const std::string path = folder.file("data/vt310/archive.sqlite");
    AppState state;
    std::unique_ptr<CycleObserver> writer;
};

TEST_F(ArchiveWriterTest, GoodReadingsMakeTheMinuteAndAGapStaysAGap) {
    start();
    cycle(MINUTE, 1, SERIAL, 10130);
    cycle(MINUTE, 2, SERIAL, 9000, STATUS_SENSOR0_ERROR);
    cycle(MINUTE, 3, SERIAL, NO_VALUE);
    cycle(MINUTE, 4, std::nullopt, 5000);
    cycle(MINUTE, 5, SERIAL, 10135);
    cycle(MINUTE, 6, SERIAL, 10128, STATUS_RTC_NOT_SET | STATUS_NO_RTC);
    cycle(MINUTE, 7, SERIAL, 12000, STATUS_OVER_RANGE);
    cycle(MINUTE, 8, SERIAL, 10131);
    // A minute of nothing good: no link, then waiting.
    cycle(MINUTE + 1, 0, std::nullopt, NO_VALUE, STATUS_NO_LINK);
    cycle(MINUTE + 1, 30, SERIAL, 10100, STATUS_WAITING);
    ASSERT_TRUE(wait_rows(1));
    // The end of the run writes the minute being measured, partial.
    cycle(MINUTE + 2, 10, SERIAL, 10140);
    cycle(MINUTE + 2, 11, SERIAL, 10142);
    writer.reset();
    EXPECT_EQ(rows(), (std::vector<MinuteRow>{{MINUTE, 10131, 10128, 10135, 4, RowSource::LIVE},
                                              {MINUTE + 2, 10141, 10140, 10142, 2, RowSource::LIVE}}));
}

TEST_F(ArchiveWriterTest, AMemoryReadoutGoesToTheRunningWriterAndTwiceAddsNothing) {
    const std::int64_t utc_minute_of_record = 29'001'220;  // 2025-02-20 17:40 UTC
    const std::vector<MinuteRow> records{{utc_minute_of_record, 10050, 10050, 10050, 1, RowSource::MEMORY},
                                         {utc_minute_of_record + 1, 10051, 10051, 10051, 1, RowSource::MEMORY}};
    EXPECT_FALSE(archive_memory_rows(SERIAL, records));  // no writer runs
    start();
    // A live row already holds the second record's minute.
    cycle(utc_minute_of_record + 1, 5, SERIAL, 10060);
    cycle(utc_minute_of_record + 2, 5, SERIAL, 10070);
    ASSERT_TRUE(wait_rows(1));
    ASSERT_TRUE(archive_memory_rows(SERIAL, records));
    ASSERT_TRUE(wait_rows(2));
    ASSERT_TRUE(archive_memory_rows(SERIAL, records));
    writer.reset();
    EXPECT_EQ(rows(), (std::vector<MinuteRow>{{utc_minute_of_record, 10050, 10050, 10050, 1, RowSource::MEMORY},
                                              {utc_minute_of_record + 1, 10060, 10060, 10060, 1, RowSource::LIVE},
                                              {utc_minute_of_record + 2, 10070, 10070, 10070, 1, RowSource::LIVE}}));
}

TEST_F(ArchiveWriterTest, AFullDiskIsSaidOnceAndTheMinutesAreWrittenWhenThereIsRoomAgain) {
    HeardLines heard;
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    ASSERT_TRUE(wait_rows(1));
    {
        FileSizeLimit limit(std::filesystem::file_size(path + "-wal"));
        for (int m = 2; m <= 4; ++m) cycle(MINUTE + m, 0, SERIAL, 10000 + m);
        ASSERT_TRUE(heard.wait_count(1));
        // Every minute retried, and said no more.
        cycle(MINUTE + 5, 0, SERIAL, 10005);
        writer.reset();  // the last try, at the end of the run
    }
    EXPECT_EQ(heard.lines(), std::vector<std::string>{"Archiwum ciśnienia nie daje się zapisać: brak miejsca na dysku."});
    EXPECT_EQ(rows().size(), 1u);

    // The next run finds room: its minutes are written, and what was written is there.
    start();
    cycle(MINUTE + 6, 0, SERIAL, 10006);
    writer.reset();
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(ArchiveWriterTest, MinutesRefusedByAFullDiskAreKeptAndWrittenAtTheNextMinute) {
    HeardLines heard;
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    ASSERT_TRUE(wait_rows(1));
    auto limit = std::make_unique<FileSizeLimit>(std::filesystem::file_size(path + "-wal"));
    cycle(MINUTE + 2, 0, SERIAL, 10002);
    cycle(MINUTE + 3, 0, SERIAL, 10003);
    ASSERT_TRUE(heard.wait_count(1));
    limit.reset();
    cycle(MINUTE + 4, 0, SERIAL, 10004);
    ASSERT_TRUE(wait_rows(4));
    writer.reset();
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(heard.lines().size(), 1u);
}

// A file that may not be written when the run begins is tried again as a full disk is: once it
// may be written, every minute kept meanwhile reaches it, and the user heard of it once.
TEST_F(ArchiveWriterTest, AReadOnlyArchiveTakesTheKeptMinutesOnceItMayBeWritten) {
    namespace fs = std::filesystem;
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    writer.reset();
    ASSERT_EQ(rows().size(), 2u);

    HeardLines heard;
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        ModesObeyed modes;
        start();
    }
    for (int m = 2; m <= 4; ++m) cycle(MINUTE + m, 0, SERIAL, 10000 + m);
    ASSERT_TRUE(heard.wait_count(1));
    EXPECT_EQ(heard.lines()[0], "Archiwum ciśnienia nie daje się zapisać: plik jest tylko do odczytu.");
    cycle(MINUTE + 5, 0, SERIAL, 10005);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    // Each new minute is a try; a connection made as the file turns writable may still
    // refuse its first write (its write-ahead file opened read-only), and the next is made
    // afresh.
    std::int64_t minute = MINUTE + 6;
    for (const auto due = std::chrono::steady_clock::now() + 20s;
         rows().size() < 6 && std::chrono::steady_clock::now() < due; ++minute) {
        cycle(minute, 0, SERIAL, 10006);
        wait_rows(6, SERIAL, 200ms);
    }
    ASSERT_GE(rows().size(), 6u);
    writer.reset();
    EXPECT_EQ(rows().size(), static_cast<std::size_t>(minute - MINUTE));  // to the last minute cycled
    EXPECT_EQ(heard.lines().size(), 1u);
}

// A clean-up deletes the write-ahead file (and its index) while the writer runs: whoever opens
// the archive next would not see the minutes it held. The writer notices at its next write,
// moves them into the archive file and goes on with a new one, and says so once.
TEST_F(ArchiveWriterTest, MinutesOfADeletedWalReachTheArchiveFile) {
    HeardLines heard;
    start();
    std::int64_t minute = 0;
    const auto next_minute = [&] {
        cycle(MINUTE + minute, 0, SERIAL, 10000 + static_cast<std::int32_t>(minute));
        ++minute;
    };
    while (minute < 4) next_minute();
    ASSERT_TRUE(wait_rows(3));
    const std::vector<std::vector<std::string>> clean_ups{{"-wal"}, {"-wal", "-shm"}};
    for (const auto& removed : clean_ups) {
        SCOPED_TRACE(removed.size() == 1 ? "-wal" : "-wal and -shm");
        for (const std::string& suffix : removed) ASSERT_TRUE(std::filesystem::remove(path + suffix));
        next_minute();
        // Looked at while the writer runs, by a reader opened now.
        ASSERT_TRUE(wait_rows(static_cast<std::size_t>(minute - 1))) << rows().size() << " rows";
        ASSERT_TRUE(heard.wait_count(1));
        // The next minute goes to a new write-ahead file in its place.
        next_minute();
        ASSERT_TRUE(wait_rows(static_cast<std::size_t>(minute - 1))) << rows().size() << " rows";
        ASSERT_TRUE(std::filesystem::exists(path + "-wal"));
    }
    writer.reset();
    EXPECT_EQ(rows().size(), static_cast<std::size_t>(minute));
    EXPECT_EQ(heard.lines(), std::vector<std::string>{"Usunięto plik archive.sqlite-wal otwartego archiwum; zapisane w "
                                                      "nim minuty przeniesiono do pliku archiwum."});
}

// A reader that may read the archive's folder but not write in it (a member of the system
// logger's group) reads the archive also while no writer runs: the -wal and -shm it cannot
// make are left in place by the writer.
TEST_F(ArchiveWriterTest, AReaderThatMayNotWriteTheFolderReadsItWithNoWriterRunning) {
    namespace fs = std::filesystem;
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    writer.reset();
    const fs::path archive_folder = fs::path(path).parent_path();
    const auto read_only = fs::perms::owner_read | fs::perms::group_read;
    for (const auto& entry : fs::directory_iterator(archive_folder)) fs::permissions(entry.path(), read_only);
    fs::permissions(archive_folder, read_only | fs::perms::owner_exec | fs::perms::group_exec);
    std::vector<MinuteRow> read;
    std::string problem;
    {
        ModesObeyed modes;
        const auto reader = open_archive_reader(path);
        read = reader->rows(SERIAL, INT64_MIN, INT64_MAX);
        problem = reader->problem();
    }
    fs::permissions(archive_folder, fs::perms::owner_all);
    EXPECT_EQ(read.size(), 2u) << problem;
}

TEST_F(ArchiveWriterTest, ABusyArchiveIsRetriedAtTheNextMinuteWithNothingLost) {
    HeardLines heard;
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    ASSERT_TRUE(wait_rows(1));
    // Another program holds the file for longer than the busy timeout.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    cycle(MINUTE + 2, 0, SERIAL, 10002);
    ASSERT_TRUE(heard.wait_count(1));
    EXPECT_EQ(heard.lines()[0], "Archiwum ciśnienia nie daje się zapisać: plik jest zajęty przez inny program.");
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    cycle(MINUTE + 3, 0, SERIAL, 10003);
    ASSERT_TRUE(wait_rows(3));
    writer.reset();
    EXPECT_EQ(rows().size(), 4u);
}

TEST_F(ArchiveWriterTest, ADamagedArchiveIsMovedAsideOnceAndANewOneTakesTheMinutes) {
    HeardLines heard;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << std::string(2048, 'x');
    start();
    cycle(MINUTE, 0, SERIAL, 10000);
    cycle(MINUTE + 1, 0, SERIAL, 10001);
    ASSERT_TRUE(wait_rows(1));
    cycle(MINUTE + 2, 0, SERIAL, 10002);
    writer.reset();
    EXPECT_EQ(rows().size(), 3u);
    const auto lines = heard.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Plik archiwum był uszkodzony; odłożono go jako archive.sqlite.20")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" i założono nowy.")) << lines[0];
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        files += entry.path().filename().string().starts_with("archive.sqlite.20");
    EXPECT_EQ(files, 1u);
}

}  // namespace
