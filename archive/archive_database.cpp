#include "archive/archive_database.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "archive/archive_vfs.h"

namespace {

int primary(int code) { return code & 0xFF; }

bool is_damage(int code) { return primary(code) == SQLITE_NOTADB || primary(code) == SQLITE_CORRUPT; }
bool is_busy(int code) { return primary(code) == SQLITE_BUSY || primary(code) == SQLITE_LOCKED; }

// The statements of one open, finalized with it.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int code() const { return code_; }
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_OK;
};

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The first column of the first row of `sql`, or the error.
int read_integer(sqlite3* db, const char* sql, std::int64_t& value) {
    Statement statement(db, sql);
    if (statement.code() != SQLITE_OK) return statement.code();
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) {
        value = sqlite3_column_int64(statement.get(), 0);
        return SQLITE_OK;
    }
    return step == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
}

// The schema of each version, from the one before it. Only ever added to: a file of an older
// version is brought forward step by step, in one transaction.
const char* const MIGRATIONS[ARCHIVE_SCHEMA_VERSION] = {
    // 0 -> 1: one row per instrument and UTC minute, keyed as it is read (an instrument's
    // span of minutes), with no rowid beside the key: the rows stay small.
    "CREATE TABLE IF NOT EXISTS minutes ("
    " serial INTEGER NOT NULL,"
    " minute INTEGER NOT NULL,"
    " mean INTEGER NOT NULL,"
    " minimum INTEGER NOT NULL,"
    " maximum INTEGER NOT NULL,"
    " count INTEGER NOT NULL,"
    " source INTEGER NOT NULL,"
    " PRIMARY KEY (serial, minute)"
    ") WITHOUT ROWID;",
};

// Tables beside `minutes` that a program of an older schema ignores (it leaves other tables
// alone), so adding one does not change the version: an older program still reads and
// writes the file.
const char* const SIDE_TABLES =
    // Where a back-fill of an instrument set out to reach, until one reaches it.
    "CREATE TABLE IF NOT EXISTS backfill_floors ("
    " serial INTEGER PRIMARY KEY,"
    " floor INTEGER NOT NULL"
    ");";

// The alarms' episodes, one row each, keyed by instrument, kind and onset; `ended` NULL while
// one is in force. Like the back-fill floors a table an older program ignores, made by the
// first write of an episode: a writer of minutes alone never grows the file with it.
const char* const EPISODES_TABLE =
    "CREATE TABLE IF NOT EXISTS episodes ("
    " serial INTEGER NOT NULL,"
    " kind INTEGER NOT NULL,"
    " onset INTEGER NOT NULL,"
    " level INTEGER NOT NULL,"
    " ended INTEGER,"
    " figure INTEGER NOT NULL,"
    " PRIMARY KEY (serial, kind, onset)"
    ");";

int migrate(sqlite3* db, std::string& problem) {
    std::int64_t version = 0;
    int code = read_integer(db, "PRAGMA user_version", version);
    if (code != SQLITE_OK) return code;
    if (version > ARCHIVE_SCHEMA_VERSION) {
        problem = "plik założyła nowsza wersja programu";
        return SQLITE_ERROR;
    }
    if (version == ARCHIVE_SCHEMA_VERSION) return SQLITE_OK;
    code = exec(db, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) return code;
    // Another writer may have brought the file forward meanwhile.
    code = read_integer(db, "PRAGMA user_version", version);
    for (std::int64_t v = version; code == SQLITE_OK && v < ARCHIVE_SCHEMA_VERSION; ++v) code = exec(db, MIGRATIONS[v]);
    if (code == SQLITE_OK && version < ARCHIVE_SCHEMA_VERSION)
        code = exec(db, ("PRAGMA user_version = " + std::to_string(ARCHIVE_SCHEMA_VERSION)).c_str());
    if (code == SQLITE_OK) code = exec(db, "COMMIT");
    if (code != SQLITE_OK) exec(db, "ROLLBACK");
    return code;
}

// Opens the file and makes it ready to write; the connection stays in `db` even on failure
// (its error message tells more), for the caller to close.
int open_connection(const std::string& path, sqlite3*& db, std::string& problem) {
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                               archive_vfs_name());
    if (code != SQLITE_OK) return code;
    sqlite3_extended_result_codes(db, 1);
    // A row a minute needs no allocator of its own beside the connection.
    sqlite3_db_config(db, SQLITE_DBCONFIG_LOOKASIDE, nullptr, 0, 0);
    sqlite3_busy_timeout(db, ARCHIVE_BUSY_TIMEOUT_MS);
    // The first statement reads the header: a file that is not a database fails here. WAL lets
    // readers read while the writer writes; NORMAL syncs at checkpoints only, so a minute's
    // commit costs no wait on the disk, and a crash can lose the last minutes, never the file.
    code = exec(db, "PRAGMA journal_mode = WAL");
    if (code == SQLITE_OK) code = exec(db, "PRAGMA synchronous = NORMAL");
    // The -wal and -shm stay (the -wal emptied) when the writer closes: a reader that may read
    // the folder but not write in it (the system logger's group) cannot make them, and without
    // them it could not read the archive at all while no writer runs.
    int persist = 1;
    if (code == SQLITE_OK) code = sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (code == SQLITE_OK) code = exec(db, "PRAGMA journal_size_limit = 0");
    if (code == SQLITE_OK) code = migrate(db, problem);
    if (code == SQLITE_OK) code = exec(db, SIDE_TABLES);
    // A schema that reads wrong is damage the header did not show.
    std::int64_t tables = 0;
    if (code == SQLITE_OK) code = read_integer(db, "SELECT count(*) FROM minutes", tables);
    return code;
}

std::string utc_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &utc);
    return text;
}

}  // namespace

std::string archive_problem_reason(int sqlite_code) {
    switch (primary(sqlite_code)) {
    case SQLITE_FULL: return "brak miejsca na dysku";
    case SQLITE_IOERR: return "błąd zapisu na dysku";
    case SQLITE_READONLY: return "plik jest tylko do odczytu";
    case SQLITE_CANTOPEN: return "nie można otworzyć pliku";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "brak uprawnień";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "plik jest zajęty przez inny program";
    case SQLITE_NOMEM: return "brak pamięci";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "plik jest uszkodzony";
    default: return sqlite3_errstr(sqlite_code);
    }
}

std::string move_archive_aside(const std::string& path) {
    const std::string stamp = utc_stamp();
    std::string aside = path + "." + stamp;
    std::error_code error;
    for (int n = 2; std::filesystem::exists(aside, error) || std::filesystem::exists(aside + "-wal", error); ++n)
        aside = path + "." + stamp + "-" + std::to_string(n);
    std::filesystem::rename(path, aside, error);
    if (error) return {};
    // The WAL and its index belong to the file they were beside: left, they would be taken
    // for the new file's.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(path + suffix, ignored)) std::filesystem::rename(path + suffix, aside + suffix, ignored);
    }
    return aside;
}

std::unique_ptr<ArchiveDatabase> ArchiveDatabase::open(const std::string& path, std::string& problem,
                                                       std::string& moved_to) {
    problem.clear();
    moved_to.clear();
    if (path.empty()) {
        problem = "brak folderu danych użytkownika";
        return nullptr;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, error);
    if (error) {
        problem = "nie można utworzyć folderu " + folder.string();
        return nullptr;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        sqlite3* db = nullptr;
        std::string own_problem;
        int code = open_connection(path, db, own_problem);
        // SQLite opens a file it may not write read-only without a word; such a connection
        // would refuse every write for as long as it lives, also once the file may be written.
        if (code == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1) code = SQLITE_READONLY;
        if (code == SQLITE_OK) return std::unique_ptr<ArchiveDatabase>(new ArchiveDatabase(db));
        // Moved while still open: the connection's close deletes the WAL at the path it
        // opened, and that WAL belongs with the damaged file.
        if (attempt == 0 && is_damage(code)) moved_to = move_archive_aside(path);
        sqlite3_close_v2(db);
        if (!moved_to.empty() && attempt == 0) continue;
        problem = own_problem.empty() ? archive_problem_reason(code) : own_problem;
        return nullptr;
    }
    return nullptr;
}

ArchiveDatabase::~ArchiveDatabase() { sqlite3_close_v2(db_); }

// A transaction that failed: rolled back, its reason kept, and what kind of failure it was.
ArchiveWrite ArchiveDatabase::fail(int code) {
    problem_ = archive_problem_reason(code);
    exec(db_, "ROLLBACK");
    return is_busy(code) ? ArchiveWrite::BUSY : is_damage(code) ? ArchiveWrite::DAMAGED : ArchiveWrite::FAILED;
}

ArchiveWrite ArchiveDatabase::write(const std::vector<ArchivedRow>& rows, const std::vector<BackfillFloor>& floors) {
    problem_.clear();
    // IMMEDIATE takes the write lock first, so that a busy file is found before anything is
    // read, and the rows read are the rows written over.
    int code = exec(db_, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) return fail(code);
    Statement find(db_, "SELECT mean, minimum, maximum, count, source FROM minutes WHERE serial = ?1 AND minute = ?2");
    Statement put(db_,
                  "INSERT OR REPLACE INTO minutes (serial, minute, mean, minimum, maximum, count, source)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (find.code() != SQLITE_OK) return fail(find.code());
    if (put.code() != SQLITE_OK) return fail(put.code());
    for (const ArchivedRow& archived : rows) {
        const MinuteRow& row = archived.row;
        sqlite3_bind_int64(find.get(), 1, archived.serial);
        sqlite3_bind_int64(find.get(), 2, row.minute);
        std::optional<MinuteRow> stored;
        code = sqlite3_step(find.get());
        if (code == SQLITE_ROW) {
            sqlite3_stmt* s = find.get();
            stored = MinuteRow{row.minute,
                               sqlite3_column_int(s, 0),
                               sqlite3_column_int(s, 1),
                               sqlite3_column_int(s, 2),
                               sqlite3_column_int(s, 3),
                               sqlite3_column_int(s, 4) == 0 ? RowSource::LIVE : RowSource::MEMORY};
            code = SQLITE_DONE;
        }
        sqlite3_reset(find.get());
        if (code != SQLITE_DONE) return fail(code);
        const std::optional<MinuteRow> kept = merged_row(stored, row);
        if (!kept) continue;
        sqlite3_stmt* s = put.get();
        sqlite3_bind_int64(s, 1, archived.serial);
        sqlite3_bind_int64(s, 2, kept->minute);
        sqlite3_bind_int(s, 3, kept->mean);
        sqlite3_bind_int(s, 4, kept->minimum);
        sqlite3_bind_int(s, 5, kept->maximum);
        sqlite3_bind_int(s, 6, kept->count);
        sqlite3_bind_int(s, 7, static_cast<int>(kept->source));
        code = sqlite3_step(s);
        sqlite3_reset(s);
        if (code != SQLITE_DONE) return fail(code);
    }
    if (!floors.empty()) {
        Statement set(db_, "INSERT OR REPLACE INTO backfill_floors (serial, floor) VALUES (?1, ?2)");
        Statement clear(db_, "DELETE FROM backfill_floors WHERE serial = ?1");
        if (set.code() != SQLITE_OK) return fail(set.code());
        if (clear.code() != SQLITE_OK) return fail(clear.code());
        for (const BackfillFloor& floor : floors) {
            sqlite3_stmt* s = floor.floor ? set.get() : clear.get();
            sqlite3_bind_int64(s, 1, floor.serial);
            if (floor.floor) sqlite3_bind_int64(s, 2, *floor.floor);
            code = sqlite3_step(s);
            sqlite3_reset(s);
            if (code != SQLITE_DONE) return fail(code);
        }
    }
    code = exec(db_, "COMMIT");
    if (code != SQLITE_OK) return fail(code);
    return ArchiveWrite::WRITTEN;
}

bool ArchiveDatabase::wal_gone() const {
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK) return false;
    const int fd = archive_file_descriptor(wal);
    struct stat open_file {}, at_path {};
    if (fd < 0 || ::fstat(fd, &open_file) != 0) return false;
    if (open_file.st_nlink == 0) return true;
    const char* main_file = sqlite3_db_filename(db_, "main");
    if (main_file == nullptr || *main_file == '\0') return false;
    return ::stat((std::string(main_file) + "-wal").c_str(), &at_path) != 0 || at_path.st_ino != open_file.st_ino ||
           at_path.st_dev != open_file.st_dev;
}

bool ArchiveDatabase::checkpoint() {
    problem_.clear();
    int frames = 0, copied = 0;
    const int code = sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, &frames, &copied);
    if (code != SQLITE_OK) problem_ = archive_problem_reason(code);
    else if (copied < frames) problem_ = archive_problem_reason(SQLITE_BUSY);
    return problem_.empty();
}

ArchiveWrite ArchiveDatabase::write_episodes(const std::vector<AlarmEpisode>& episodes) {
    problem_.clear();
    int code = exec(db_, "BEGIN IMMEDIATE");
    if (code != SQLITE_OK) return fail(code);
    code = exec(db_, EPISODES_TABLE);
    if (code != SQLITE_OK) return fail(code);
    Statement put(db_,
                  "INSERT OR REPLACE INTO episodes (serial, kind, onset, level, ended, figure)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (put.code() != SQLITE_OK) return fail(put.code());
    for (const AlarmEpisode& episode : episodes) {
        sqlite3_stmt* s = put.get();
        sqlite3_bind_int64(s, 1, episode.serial);
        sqlite3_bind_int(s, 2, static_cast<int>(episode.kind));
        sqlite3_bind_int64(s, 3, episode.onset);
        sqlite3_bind_int(s, 4, static_cast<int>(episode.level));
        if (episode.end) sqlite3_bind_int64(s, 5, *episode.end);
        else sqlite3_bind_null(s, 5);
        sqlite3_bind_int(s, 6, episode.figure);
        code = sqlite3_step(s);
        sqlite3_reset(s);
        if (code != SQLITE_DONE) return fail(code);
    }
    code = exec(db_, "COMMIT");
    if (code != SQLITE_OK) return fail(code);
    return ArchiveWrite::WRITTEN;
}

std::optional<std::vector<AlarmEpisode>> ArchiveDatabase::open_episodes(std::optional<std::uint32_t> serial) {
    problem_.clear();
    std::int64_t tables = 0;
    const int exists = read_integer(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'episodes'", tables);
    if (exists != SQLITE_OK) {
        problem_ = archive_problem_reason(exists);
        return std::nullopt;
    }
    if (tables == 0) return std::vector<AlarmEpisode>{};  // none was ever written
    Statement find(db_,
                   "SELECT serial, kind, onset, level, figure FROM episodes"
                   " WHERE ended IS NULL AND (?1 IS NULL OR serial = ?1) ORDER BY onset");
    if (find.code() != SQLITE_OK) {
        problem_ = archive_problem_reason(find.code());
        return std::nullopt;
    }
    if (serial) sqlite3_bind_int64(find.get(), 1, *serial);
    std::vector<AlarmEpisode> episodes;
    int code;
    while ((code = sqlite3_step(find.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = find.get();
        const auto kind = sqlite3_column_int(s, 1);
        // A kind or level of a newer program is not one this program can judge.
        if (kind < 0 || kind > static_cast<int>(AlarmKind::LOW)) continue;
        episodes.push_back({static_cast<std::uint32_t>(sqlite3_column_int64(s, 0)), static_cast<AlarmKind>(kind),
                            sqlite3_column_int(s, 3) == static_cast<int>(AlarmLevel::CRITICAL) ? AlarmLevel::CRITICAL
                                                                                             : AlarmLevel::WARNING,
                            sqlite3_column_int64(s, 2), std::nullopt, sqlite3_column_int(s, 4)});
    }
    if (code != SQLITE_DONE) {
        problem_ = archive_problem_reason(code);
        return std::nullopt;
    }
    return episodes;
}
