#pragma once
// An archive as a logger leaves it after a storm's fall: the minutes of the last three hours
// and more of one instrument, falling evenly to the pressure it reads now.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archive/archive_database.h"

// Writes rows from `fall_tenths` above `end_tenths` 200 minutes ago down to `end_tenths` a
// minute ago; the reason when it could not.
inline std::string write_falling_minutes(const std::string& path, std::uint32_t serial, std::int32_t end_tenths,
                                         std::int32_t fall_tenths) {
    std::string problem, moved;
    auto db = ArchiveDatabase::open(path, problem, moved);
    if (!db) return problem.empty() ? "the archive cannot be made" : problem;
    const std::int64_t now = std::time(nullptr) / 60;
    std::vector<ArchivedRow> rows;
    for (std::int64_t m = now - 200; m < now; ++m) {
        const auto mean = static_cast<std::int32_t>(end_tenths + fall_tenths * (now - 1 - m) / 199);
        rows.push_back({serial, {m, mean, mean, mean, 1, RowSource::LIVE}});
    }
    return db->write(rows) == ArchiveWrite::WRITTEN ? std::string() : "the rows were not written";
}
