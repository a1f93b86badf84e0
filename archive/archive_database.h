#pragma once
// The archive's SQLite file as its writer sees it: opened (made, migrated forward, or moved
// aside when it is not a database) and written a batch of rows at a time by the merge rules
// (see merged_row). One connection, used by one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/alarm_episodes.h"
#include "archive/minute_rows.h"

struct sqlite3;

// The schema this code writes, kept in PRAGMA user_version. 0 is a file with no table yet.
constexpr int ARCHIVE_SCHEMA_VERSION = 1;
// How long a write waits for another writer of the file before it gives up until the next
// minute: short, so that the end of a run never waits on it.
constexpr int ARCHIVE_BUSY_TIMEOUT_MS = 250;

// What back-fill keeps of an instrument between runs: the floor it set out to reach (a UTC
// minute; see memory/backfill.h), or none once it reached it.
struct BackfillFloor {
    std::uint32_t serial = 0;
    std::optional<std::int64_t> floor;
    friend bool operator==(const BackfillFloor&, const BackfillFloor&) = default;
};

// How a write ended.
enum class ArchiveWrite {
    WRITTEN,
    BUSY,     // another writer held the file past the busy timeout: nothing written
    FAILED,   // the disk or the file refused: nothing written
    DAMAGED,  // the file is not a database (any more): nothing written
};

class ArchiveDatabase {
public:
    // The file at `path`, made with its folder when missing and migrated to the current
    // schema. A file that is not a database (a damaged header, another kind of file) is moved
    // aside as `<path>.<UTC time>` with its -wal and -shm, and a new one made: `moved_to`
    // names where. Empty on failure, with the reason (a line a user reads) in `problem`.
    static std::unique_ptr<ArchiveDatabase> open(const std::string& path, std::string& problem, std::string& moved_to);
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase&) = delete;
    ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

    // Writes `rows` in one transaction, each merged with the row its minute holds, and the
    // back-fill floors after them (a later one of an instrument replaces an earlier): all or
    // none. On anything but WRITTEN the reason is in problem().
    ArchiveWrite write(const std::vector<ArchivedRow>& rows, const std::vector<BackfillFloor>& floors = {});
    const std::string& problem() const { return problem_; }

    // Writes the episodes in one transaction, each replacing the one of its instrument, kind
    // and onset: a new one, one raised higher, one ended. On anything but WRITTEN the reason
    // is in problem().
    ArchiveWrite write_episodes(const std::vector<AlarmEpisode>& episodes);
    // The episodes still in force, of `serial` or of every instrument, oldest onset first;
    // none when they could not be read (the reason in problem()).
    std::optional<std::vector<AlarmEpisode>> open_episodes(std::optional<std::uint32_t> serial = std::nullopt);

    // Whether the write-ahead file this connection writes has left its place (deleted, or
    // another file there): whoever opens the archive then sees none of the rows it holds.
    bool wal_gone() const;
    // Copies every row of the write-ahead file into the archive file itself and empties it:
    // false, with the reason in problem(), when not all of them got there.
    bool checkpoint();

private:
    explicit ArchiveDatabase(sqlite3* db) : db_(db) {}
    ArchiveWrite fail(int sqlite_code);
    sqlite3* db_;
    std::string problem_;
};

// Moves the file at `path` and its -wal and -shm aside, the time appended to their names
// (`archive.sqlite.2026-12-13T12-30-05`, UTC). Returns the new name of the main file, empty
// when it could not be moved.
std::string move_archive_aside(const std::string& path);

// The reason of an SQLite result code, in a line a user reads.
std::string archive_problem_reason(int sqlite_code);
