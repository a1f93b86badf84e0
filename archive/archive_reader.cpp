#include "archive/archive_reader.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include "archive/archive_database.h"

namespace {

// A read-only connection, opened when first needed and again after the file appeared or
// failed: a reader may be made before any writer has made the archive.
class SqliteArchiveRows final : public ArchiveRows {
public:
    explicit SqliteArchiveRows(std::string path) : path_(std::move(path)) {}
    ~SqliteArchiveRows() override { close(); }

    std::vector<std::uint32_t> instruments() override {
        std::vector<std::uint32_t> serials;
        if (!ready()) return serials;
        // One step down the key per instrument, not a pass over every row.
        sqlite3_stmt* next = prepare("SELECT serial FROM minutes WHERE serial > ?1 ORDER BY serial LIMIT 1");
        if (next == nullptr) return serials;
        std::int64_t after = -1;
        for (;;) {
            sqlite3_bind_int64(next, 1, after);
            const int code = sqlite3_step(next);
            if (code == SQLITE_ROW) after = sqlite3_column_int64(next, 0);
            sqlite3_reset(next);
            if (code != SQLITE_ROW) {
                if (code != SQLITE_DONE) failed(code);
                break;
            }
            serials.push_back(static_cast<std::uint32_t>(after));
        }
        sqlite3_finalize(next);
        return serials;
    }

    std::vector<MinuteRow> rows(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute) override {
        std::vector<MinuteRow> rows;
        if (!each_row(serial, first_minute, end_minute, [&](const MinuteRow& row) { rows.push_back(row); })) rows.clear();
        return rows;
    }

    // A year of minutes gathered as the statement steps through them, so they never cross
    // into the program's memory at once. Not SQLite's GROUP BY: it sorts the rows of a
    // computed key in a temporary B-tree first, some ten times the cost of the range scan.
    std::vector<MinuteRow> hours(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute) override {
        HourGatherer gatherer;
        if (!each_row(serial, first_minute, end_minute, [&](const MinuteRow& row) { gatherer.add(row); })) return {};
        return gatherer.finish();
    }

    std::optional<std::int64_t> backfill_floor(std::uint32_t serial) override {
        if (!ready()) return std::nullopt;
        // A file no writer of this version has opened yet has no such table: nothing pending.
        if (!has_table("backfill_floors")) return std::nullopt;
        sqlite3_stmt* s = prepare("SELECT floor FROM backfill_floors WHERE serial = ?1");
        if (s == nullptr) return std::nullopt;
        sqlite3_bind_int64(s, 1, serial);
        std::optional<std::int64_t> floor;
        const int code = sqlite3_step(s);
        if (code == SQLITE_ROW) floor = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        if (code != SQLITE_ROW && code != SQLITE_DONE) failed(code);
        return floor;
    }

    std::vector<AlarmEpisode> episodes(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute) override {
        std::vector<AlarmEpisode> episodes;
        if (!ready() || !has_table("episodes")) return episodes;
        sqlite3_stmt* s = prepare(
            "SELECT kind, level, onset, ended, figure FROM episodes"
            " WHERE serial = ?1 AND onset < ?3 AND (ended IS NULL OR ended > ?2) ORDER BY onset, kind");
        if (s == nullptr) return episodes;
        sqlite3_bind_int64(s, 1, serial);
        sqlite3_bind_int64(s, 2, first_minute);
        sqlite3_bind_int64(s, 3, end_minute);
        int code;
        while ((code = sqlite3_step(s)) == SQLITE_ROW) {
            const int kind = sqlite3_column_int(s, 0);
            // A kind a newer program added is not one this program can name.
            if (kind < 0 || kind > static_cast<int>(AlarmKind::LOW)) continue;
            AlarmEpisode episode{serial,
                                 static_cast<AlarmKind>(kind),
                                 sqlite3_column_int(s, 1) == static_cast<int>(AlarmLevel::CRITICAL) ? AlarmLevel::CRITICAL
                                                                                                  : AlarmLevel::WARNING,
                                 sqlite3_column_int64(s, 2),
                                 std::nullopt,
                                 sqlite3_column_int(s, 4)};
            if (sqlite3_column_type(s, 3) != SQLITE_NULL) episode.end = sqlite3_column_int64(s, 3);
            episodes.push_back(episode);
        }
        sqlite3_finalize(s);
        if (code != SQLITE_DONE) {
            failed(code);
            episodes.clear();
        }
        return episodes;
    }

    std::string problem() const override { return problem_; }

private:
    // Whether the file has a table beside `minutes` that a writer makes when it opens it.
    bool has_table(const char* name) {
        sqlite3_stmt* table = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
        if (table == nullptr) return false;
        sqlite3_bind_text(table, 1, name, -1, SQLITE_STATIC);
        const int code = sqlite3_step(table);
        sqlite3_finalize(table);
        if (code != SQLITE_ROW && code != SQLITE_DONE) failed(code);
        return code == SQLITE_ROW;
    }

    // Hands `take` the rows of `serial` with first_minute <= minute < end_minute, oldest first,
    // as the statement steps through them; false when they could not all be read (the problem
    // is kept), true for an empty archive.
    template <typename Take>
    bool each_row(std::uint32_t serial, std::int64_t first_minute, std::int64_t end_minute, Take take) {
        if (!ready()) return true;
        sqlite3_stmt* s = prepare(
            "SELECT minute, mean, minimum, maximum, count, source FROM minutes"
            " WHERE serial = ?1 AND minute >= ?2 AND minute < ?3 ORDER BY minute");
        if (s == nullptr) return false;
        sqlite3_bind_int64(s, 1, serial);
        sqlite3_bind_int64(s, 2, first_minute);
        sqlite3_bind_int64(s, 3, end_minute);
        int code;
        while ((code = sqlite3_step(s)) == SQLITE_ROW)
            take(MinuteRow{sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                           sqlite3_column_int(s, 3), sqlite3_column_int(s, 4),
                           sqlite3_column_int(s, 5) == 0 ? RowSource::LIVE : RowSource::MEMORY});
        sqlite3_finalize(s);
        if (code == SQLITE_DONE) return true;
        failed(code);
        return false;
    }

    // True when there is a table to read. A missing file, or one no writer has given the
    // table yet, is an empty archive.
    bool ready() {
        struct stat file {};
        if (::stat(path_.c_str(), &file) != 0) {
            close();
            problem_.clear();
            return false;
        }
        // A file moved aside and made anew by a writer is another file at the same path.
        if (db_ != nullptr && (file.st_ino != inode_ || file.st_dev != device_)) close();
        if (db_ == nullptr) {
            const int code = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
            if (code != SQLITE_OK) {
                failed(code);
                return false;
            }
            sqlite3_busy_timeout(db_, ARCHIVE_BUSY_TIMEOUT_MS);
            // A reader steps through its rows once a query: SQLite's default cache of 2 MB a
            // connection would only keep pages of a year's read that no query reads again.
            sqlite3_exec(db_, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
            inode_ = file.st_ino;
            device_ = file.st_dev;
        }
        sqlite3_stmt* version = prepare("PRAGMA user_version");
        if (version == nullptr) return false;
        const int code = sqlite3_step(version);
        const std::int64_t schema = code == SQLITE_ROW ? sqlite3_column_int64(version, 0) : 0;
        sqlite3_finalize(version);
        if (code != SQLITE_ROW) {
            failed(code);
            return false;
        }
        if (schema > ARCHIVE_SCHEMA_VERSION) {
            problem_ = "Archiwum założyła nowsza wersja programu.";
            return false;
        }
        problem_.clear();
        return schema >= 1;
    }

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        const int code = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        if (code == SQLITE_OK) return s;
        failed(code);
        return nullptr;
    }

    void failed(int code) {
        problem_ = "Archiwum nie daje się odczytać: " + archive_problem_reason(code) + ".";
        // A file moved aside and made anew is opened afresh at the next read.
        close();
    }

    void close() {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    ino_t inode_ = 0;
    dev_t device_ = 0;
    std::string problem_;
};

}  // namespace

std::unique_ptr<ArchiveRows> open_archive_reader(const std::string& path) {
    return std::make_unique<SqliteArchiveRows>(path);
}
