// The archive's file: made, migrated, merged into, shared by two writers, read while written,
// full, and moved aside when it is not a database.
#include "archive/archive_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "archive/archive_reader.h"
#include "tests/archive/row_printing.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::uint32_t SERIAL = 12345678;

// Opens the archive and fails the test on any problem, or if the file was moved aside, because
// every caller expects a sound file.
std::unique_ptr<ArchiveDatabase> open_or_fail(const std::string& path) {
    std::string problem, moved_to;
    auto database = ArchiveDatabase::open(path, problem, moved_to);
    EXPECT_TRUE(database) << problem;
    EXPECT_EQ(moved_to, "");
    return database;
}

// A LIVE row with its own mean, minimum, maximum and count. memory_row makes a one-reading MEMORY
// row whose three values are all the same pressure.
ArchivedRow live_row(std::int64_t minute, std::int32_t mean, std::int32_t minimum, std::int32_t maximum,
                     std::int32_t count) {
    return {SERIAL, {minute, mean, minimum, maximum, count, RowSource::LIVE}};
}
ArchivedRow memory_row(std::int64_t minute, std::int32_t pressure) {
    return {SERIAL, {minute, pressure, pressure, pressure, 1, RowSource::MEMORY}};
}

// The file's schema version as SQLite keeps it; -1 when it cannot be read.
int user_version(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    int version = -1;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        version = sqlite3_column_int(s, 0);
    // sqlite3_finalize and sqlite3_close do nothing on null, so this cleanup runs whichever step
    // above failed.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return version;
}

// Every row of one instrument over the whole 64-bit minute range, read through a fresh reader.
std::vector<MinuteRow> all_rows(const std::string& path, std::uint32_t serial = SERIAL) {
    return open_archive_reader(path)->rows(serial, INT64_MIN, INT64_MAX);
}

// Runs one statement on its own connection, as the sqlite3 shell would.
void run_sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A failure shows SQLite's message, and the caller goes on.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// These cases fix the merge rule for one minute. A LIVE row wins over MEMORY rows, whichever comes
// first and even inside one batch. Two LIVE rows combine, and the same MEMORY row written twice
// stays one. In the restart case, a mean of 10100 with count 1 and 10130 with count 3 give (10100
// + 3 × 10130) / 4 = 10122.5, stored as 10123. That row keeps minimum 10090, maximum 10150 and
// count 4.
TEST(ArchiveDatabase, RowsMergeTheSameWhicheverSourceComesFirst) {
    struct Case {
        const char* name;
        std::vector<std::vector<ArchivedRow>> batches;
        MinuteRow kept;
    } cases[] = {
        {"live, then memory", {{live_row(10, 10120, 10110, 10130, 240)}, {memory_row(10, 10000)}},
         {10, 10120, 10110, 10130, 240, RowSource::LIVE}},
        {"memory, then live", {{memory_row(10, 10000)}, {live_row(10, 10120, 10110, 10130, 240)}},
         {10, 10120, 10110, 10130, 240, RowSource::LIVE}},
        {"live, then live: a restart within the minute",
         {{live_row(10, 10100, 10090, 10110, 1)}, {live_row(10, 10130, 10120, 10150, 3)}},
         {10, 10123, 10090, 10150, 4, RowSource::LIVE}},
        {"one readout twice", {{memory_row(10, 10000)}, {memory_row(10, 10000)}},
         {10, 10000, 10000, 10000, 1, RowSource::MEMORY}},
        {"both in one batch", {{memory_row(10, 10000), live_row(10, 10120, 10110, 10130, 240), memory_row(10, 9000)}},
         {10, 10120, 10110, 10130, 240, RowSource::LIVE}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so no case sees another's rows.
        TempFolder folder;
        const std::string path = folder.file("archive.sqlite");
        auto database = open_or_fail(path);
        for (const auto& batch : c.batches) ASSERT_EQ(database->write(batch), ArchiveWrite::WRITTEN) << c.name;
        EXPECT_EQ(all_rows(path), std::vector<MinuteRow>{c.kept}) << c.name;
    }
}

// Three starting points must all become a working archive: a zero-length file, an unversioned
// database holding someone else's table, and a path whose folders do not exist yet.
TEST(ArchiveDatabase, AnEmptyOrUnversionedFileIsBroughtToTheSchema) {
    TempFolder folder;
    const std::string empty = folder.file("empty.sqlite");
    std::ofstream(empty).close();
    const std::string foreign = folder.file("v0.sqlite");
    // A database with no version of ours and a table of someone else's, kept as it is.
    run_sql(foreign, "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('kept');");
    for (const std::string& path : {empty, foreign, folder.file("missing/folder/archive.sqlite")}) {
        auto database = open_or_fail(path);
        ASSERT_TRUE(database);
        ASSERT_EQ(database->write({live_row(5, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
        EXPECT_EQ(all_rows(path).size(), 1u) << path;
    }
    // The foreign table keeps its row, and the file's version is raised from none to
    // ARCHIVE_SCHEMA_VERSION.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT text FROM notes", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "kept");
    sqlite3_finalize(s);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), ARCHIVE_SCHEMA_VERSION);
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Back-fill's floors: written after the rows of their batch, a later one of an instrument
// replacing an earlier, cleared, and absent from a file of version 1 that no writer of this
// version opened yet, which keeps its version when one does.
TEST(ArchiveDatabase, BackfillFloorsKeptBesideTheRows) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    // Builds the file a version-1 writer makes: the minutes table alone, with user_version 1.
    run_sql(path, "CREATE TABLE minutes (serial INTEGER NOT NULL, minute INTEGER NOT NULL, mean INTEGER NOT NULL,"
                  " minimum INTEGER NOT NULL, maximum INTEGER NOT NULL, count INTEGER NOT NULL, source INTEGER NOT NULL,"
                  " PRIMARY KEY (serial, minute)) WITHOUT ROWID; PRAGMA user_version = 1;");
    // A reader opened before any floor is stored answers nullopt and reports no problem.
    auto reader = open_archive_reader(path);
    EXPECT_EQ(reader->backfill_floor(SERIAL), std::nullopt);
    EXPECT_EQ(reader->problem(), "");
    auto database = open_or_fail(path);
    // When a batch holds two floors for one instrument, the later one, 40, is kept. Instrument 7's
    // floor is kept apart.
    ASSERT_EQ(database->write({memory_row(100, 9000)}, {{SERIAL, 50}, {SERIAL, 40}, {7, 10}}), ArchiveWrite::WRITTEN);
    EXPECT_EQ(reader->backfill_floor(SERIAL), 40);
    EXPECT_EQ(reader->backfill_floor(7), 10);
    // An empty row batch that carries a nullopt floor clears that instrument's floor, and
    // instrument 7 keeps 10.
    ASSERT_EQ(database->write({}, {{SERIAL, std::nullopt}}), ArchiveWrite::WRITTEN);
    EXPECT_EQ(reader->backfill_floor(SERIAL), std::nullopt);
    EXPECT_EQ(reader->backfill_floor(7), 10);
    EXPECT_EQ(all_rows(path).size(), 1u);
    EXPECT_EQ(user_version(path), 1) << "an older program could no longer write the file";
}

// The alarms' episodes in a table of their own, made in a file of a program that had none
// without changing its version (so that program still writes the file): each write replaces
// the episode of its instrument, kind and onset; readers see those overlapping a span, the
// watcher those still in force.
TEST(ArchiveDatabase, AlarmEpisodesKeptBesideTheRows) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    run_sql(path, "CREATE TABLE minutes (serial INTEGER NOT NULL, minute INTEGER NOT NULL, mean INTEGER NOT NULL,"
                  " minimum INTEGER NOT NULL, maximum INTEGER NOT NULL, count INTEGER NOT NULL, source INTEGER NOT NULL,"
                  " PRIMARY KEY (serial, minute)) WITHOUT ROWID; PRAGMA user_version = 1;");
    // Reading episodes from a file that has no episodes table yet gives an empty list and no
    // problem.
    auto reader = open_archive_reader(path);
    EXPECT_TRUE(reader->episodes(SERIAL, INT64_MIN, INT64_MAX).empty());
    EXPECT_EQ(reader->problem(), "");

    auto database = open_or_fail(path);
    EXPECT_EQ(database->open_episodes(), std::vector<AlarmEpisode>{}) << "none written yet: none in force";
    AlarmEpisode storm{SERIAL, AlarmKind::STORM, AlarmLevel::WARNING, 1000, std::nullopt, -31};
    const AlarmEpisode stopped{SERIAL, AlarmKind::DATA_STOPPED, AlarmLevel::WARNING, 1100, std::nullopt, 10};
    const AlarmEpisode other{7, AlarmKind::LOW, AlarmLevel::WARNING, 900, std::nullopt, 9700};
    // Three episodes are written, one of them for instrument 7.
    ASSERT_EQ(database->write_episodes({storm, stopped, other}), ArchiveWrite::WRITTEN);
    storm.level = AlarmLevel::CRITICAL;
    storm.figure = -60;
    // Writing the storm again with the same serial, kind and onset replaces its level and figure
    // instead of adding a second episode.
    ASSERT_EQ(database->write_episodes({storm}), ArchiveWrite::WRITTEN);
    // Here the episodes in force come back in onset order (900, 1000, 1100), across instruments.
    EXPECT_EQ(database->open_episodes(), (std::vector<AlarmEpisode>{other, storm, stopped}));
    // Giving the storm an end removes it from the episodes in force. The serial argument limits
    // the answer to one instrument.
    storm.end = 1200;
    ASSERT_EQ(database->write_episodes({storm}), ArchiveWrite::WRITTEN);
    EXPECT_EQ(database->open_episodes(SERIAL), (std::vector<AlarmEpisode>{stopped}));
    EXPECT_EQ(database->open_episodes(7), (std::vector<AlarmEpisode>{other}));

    struct Span {
        std::int64_t first, end;
        std::vector<AlarmEpisode> expected;
    };
    // A span covers first up to, but not including, end, and an episode counts up to its end in
    // the same way. The storm, from 1000 to 1200, misses [0, 1000) and [900, 1000) but meets [0,
    // 1001). It has ended before [1200, 5000). The stopped episode is still open from 1100, so it
    // meets every span from 1100 on. Instrument 7's episode never shows for SERIAL.
    for (const Span& span : {Span{0, 1000, {}}, Span{0, 1001, {storm}}, Span{1100, 1101, {storm, stopped}},
                             Span{1200, 5000, {stopped}}, Span{900, 1000, {}}}) {
        EXPECT_EQ(reader->episodes(SERIAL, span.first, span.end), span.expected) << span.first << " " << span.end;
        EXPECT_EQ(reader->problem(), "");
    }
    EXPECT_EQ(user_version(path), 1) << "an older program could no longer write the file";
}

// A user_version above this program's own makes open refuse. The file is neither moved nor
// changed, and a reader lists nothing and reports why.
TEST(ArchiveDatabase, AFileOfANewerSchemaIsLeftAlone) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    run_sql(path, "PRAGMA user_version = 99");
    std::string problem, moved_to;
    EXPECT_FALSE(ArchiveDatabase::open(path, problem, moved_to));
    EXPECT_EQ(problem, "plik założyła nowsza wersja programu");
    EXPECT_EQ(moved_to, "");
    EXPECT_TRUE(std::filesystem::exists(path));
    auto reader = open_archive_reader(path);
    EXPECT_TRUE(reader->instruments().empty());
    EXPECT_EQ(reader->problem(), "Archiwum założyła nowsza wersja programu.");
}

TEST(ArchiveDatabase, AFileThatIsNotADatabaseIsMovedAsideWithItsCompanions) {
    // A real archive, written once, whose first 100 bytes (SQLite's file header) are then
    // overwritten.
    const auto header_of_garbage = [](const std::string& path) {
        // A real archive whose first page has been written over.
        {
            std::string problem, moved_to;
            auto database = ArchiveDatabase::open(path, problem, moved_to);
            ASSERT_TRUE(database);
            ASSERT_EQ(database->write({live_row(1, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
        }
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.write(std::string(100, '\x5a').data(), 100);
    };
    const auto text = [](const std::string& path) { std::ofstream(path) << "Data;Ciśnienie\n2026-12-13;1013,2\n"; };
    // One page of patterned bytes.
    const auto random_page = [](const std::string& path) {
        std::string bytes(4096, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
        std::ofstream(path, std::ios::binary) << bytes;
    };
    for (const auto& damage : {std::function<void(const std::string&)>(header_of_garbage), {text}, {random_page}}) {
        TempFolder folder;
        const std::string path = folder.file("archive.sqlite");
        damage(path);
        // A WAL file beside the damaged one, to check that it is moved together with it.
        std::ofstream(path + "-wal") << "what the damaged file's WAL held";
        std::string problem, moved_to;
        auto database = ArchiveDatabase::open(path, problem, moved_to);
        ASSERT_TRUE(database) << problem;
        // The damaged file is moved within the same folder under its own name plus a suffix that
        // starts with 20. A new archive is then made at the old path and takes writes.
        ASSERT_NE(moved_to, "");
        EXPECT_EQ(std::filesystem::path(moved_to).parent_path(), folder.path());
        EXPECT_EQ(std::filesystem::path(moved_to).filename().string().rfind("archive.sqlite.20", 0), 0u) << moved_to;
        std::ifstream wal(moved_to + "-wal");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(wal), {}), "what the damaged file's WAL held");
        ASSERT_EQ(database->write({live_row(2, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
        EXPECT_EQ(all_rows(path).size(), 1u);
    }
}

// A sound database is never moved aside because of what lies beside it. An empty, zeroed or
// garbled WAL and a garbled shm are all tolerated, and both rows remain.
TEST(ArchiveDatabase, AHealthyFileBesideAnEmptyOrGarbledWalIsKept) {
    for (const std::string& wal : {std::string(), std::string(32, '\0'), std::string(5000, 'g')}) {
        TempFolder folder;
        const std::string path = folder.file("archive.sqlite");
        ASSERT_EQ(open_or_fail(path)->write({live_row(1, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
        std::ofstream(path + "-wal", std::ios::binary) << wal;
        std::ofstream(path + "-shm", std::ios::binary) << std::string(32768, 'q');
        auto database = open_or_fail(path);  // fails when moved aside
        ASSERT_TRUE(database);
        ASSERT_EQ(database->write({live_row(2, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
        EXPECT_EQ(all_rows(path).size(), 2u) << wal.size();
    }
}

TEST(ArchiveDatabase, ABusyFileRefusesTheWriteWholeAndTakesItLater) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    auto first = open_or_fail(path);
    auto second = open_or_fail(path);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE on another connection holds the write lock, so the write must answer BUSY
    // within two seconds and store neither of its two rows.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(first->write({live_row(1, 10000, 10000, 10000, 1), live_row(2, 10000, 10000, 10000, 1)}),
              ArchiveWrite::BUSY);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Readers are not held up by a writer.
    EXPECT_EQ(all_rows(path).size(), 0u);
    EXPECT_EQ(open_archive_reader(path)->problem(), "");
    // With the lock released, the same batch is written. The second handle's row for minute 2 then
    // merges into it, giving count 2.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(first->write({live_row(1, 10000, 10000, 10000, 1), live_row(2, 10000, 10000, 10000, 1)}),
              ArchiveWrite::WRITTEN);
    EXPECT_EQ(second->write({live_row(2, 10100, 10100, 10100, 1)}), ArchiveWrite::WRITTEN);
    const auto rows = all_rows(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].count, 2);
}

TEST(ArchiveDatabase, TwoProcessesWritingAtOnceLoseNoRow) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    open_or_fail(path);  // made before either writes, as by an earlier run
    constexpr int ROWS = 150;
    // Each writes its own instrument's rows one minute at a time, and the same minutes of a
    // shared one, retrying a busy file as the writer does at the next minute.
    const auto write_rows = [&path](std::uint32_t serial) {
        std::string problem, moved_to;
        auto database = ArchiveDatabase::open(path, problem, moved_to);
        if (!database) return false;
        for (int minute = 0; minute < ROWS; ++minute) {
            const std::vector<ArchivedRow> batch{{serial, {minute, 10000, 10000, 10000, 1, RowSource::LIVE}},
                                                 {1, {minute, 10000, 10000, 10000, 1, RowSource::LIVE}}};
            ArchiveWrite result;
            while ((result = database->write(batch)) == ArchiveWrite::BUSY) {
            }
            if (result != ArchiveWrite::WRITTEN) return false;
        }
        return true;
    };
    // The child writes instrument 200 and the parent writes 100. _exit ends the child without
    // running the test framework's exit handlers, and the child's result travels in its exit code.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) ::_exit(write_rows(200) ? 0 : 1);
    EXPECT_TRUE(write_rows(100));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto reader = open_archive_reader(path);
    EXPECT_EQ(reader->instruments(), (std::vector<std::uint32_t>{1, 100, 200}));
    EXPECT_EQ(reader->rows(100, 0, ROWS).size(), static_cast<std::size_t>(ROWS));
    EXPECT_EQ(reader->rows(200, 0, ROWS).size(), static_cast<std::size_t>(ROWS));
    const auto shared = reader->rows(1, 0, ROWS);
    ASSERT_EQ(shared.size(), static_cast<std::size_t>(ROWS));
    // Every minute of instrument 1 must hold both processes' rows merged, so a count of 2 shows
    // that neither write was lost.
    for (const MinuteRow& row : shared) EXPECT_EQ(row.count, 2) << row.minute;
}

TEST(ArchiveDatabase, AFullDiskRefusesTheWriteAndKeepsWhatWasWritten) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    auto database = open_or_fail(path);
    ASSERT_EQ(database->write({live_row(0, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
    std::vector<ArchivedRow> many;
    for (int minute = 1; minute <= 5000; ++minute) many.push_back(live_row(minute, 10000, 9990, 10010, 240));
    {
        // Inside this block the file size is limited to the WAL's current size plus 8192 bytes, so
        // the 5000-row batch cannot fit. The writer reports this as a lack of disk space.
        FileSizeLimit limit(std::filesystem::file_size(path + "-wal") + 8192);
        EXPECT_EQ(database->write(many), ArchiveWrite::FAILED);
        EXPECT_EQ(database->problem(), "brak miejsca na dysku");
    }
    // The failed batch left nothing behind, so only minute 0 remains. Without the limit the same
    // batch goes through, giving 1 + 5000 = 5001 rows.
    EXPECT_EQ(all_rows(path).size(), 1u);
    ASSERT_EQ(database->write(many), ArchiveWrite::WRITTEN);
    EXPECT_EQ(all_rows(path).size(), 5001u);
}

TEST(ArchiveReader, AMissingArchiveIsEmptyAndStaysMissing) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    auto reader = open_archive_reader(path);
    EXPECT_TRUE(reader->instruments().empty());
    EXPECT_TRUE(reader->rows(SERIAL, 0, 100).empty());
    EXPECT_EQ(reader->problem(), "");
    // Reading a missing archive does not create the file.
    EXPECT_FALSE(std::filesystem::exists(path));
    // A writer that comes later is seen by the same reader.
    ASSERT_EQ(open_or_fail(path)->write({live_row(3, 10000, 10000, 10000, 1)}), ArchiveWrite::WRITTEN);
    EXPECT_EQ(reader->instruments(), std::vector<std::uint32_t>{SERIAL});
    // Row spans include first and exclude end: [0, 3) leaves out minute 3, and [3, 4) holds it.
    EXPECT_EQ(reader->rows(SERIAL, 0, 3).size(), 0u);
    EXPECT_EQ(reader->rows(SERIAL, 3, 4).size(), 1u);
}

TEST(ArchiveReader, AFileThatCannotBeReadSaysWhy) {
    TempFolder folder;
    const std::string path = folder.file("archive.sqlite");
    // Plain text long enough to look like a header. The reader reports the file as damaged and
    // lists no instrument.
    std::ofstream(path) << "this is no database, but it is long enough to have a header of one......";
    auto reader = open_archive_reader(path);
    EXPECT_TRUE(reader->instruments().empty());
    EXPECT_EQ(reader->problem(), "Archiwum nie daje się odczytać: plik jest uszkodzony.");
}

}  // namespace
