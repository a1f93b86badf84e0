/*
 * Provides three test helpers: a fake ArchiveRows over in-memory maps that tests fill directly, a
 * generator of flat minute rows, and a wrapper that forwards each call to an archive the test
 * keeps, so that a window can own the wrapper.
 */
#pragma once
// An archive of the tests' own making: a table of minute rows per instrument, counting its
// reads, and the rows of a steady pressure.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_rows.h"

class TableRows final : public ArchiveRows {
public:
    std::map<std::uint32_t, std::vector<MinuteRow>> table;
    std::atomic<int> reads = 0;  // counted on the window's worker
    std::vector<std::uint32_t> instruments() override {
        std::vector<std::uint32_t> serials;
        for (const auto& [serial, rows] : table) serials.push_back(serial);
        return serials;
    }
    std::vector<MinuteRow> rows(std::uint32_t serial, std::int64_t first, std::int64_t end) override {
        ++reads;
        std::vector<MinuteRow> out;
        const auto found = table.find(serial);
        if (found == table.end()) return out;
        for (const MinuteRow& row : found->second)
            if (row.minute >= first && row.minute < end) out.push_back(row);
        return out;
    }
    std::map<std::uint32_t, std::vector<AlarmEpisode>> episode_table;
    std::vector<AlarmEpisode> episodes(std::uint32_t serial, std::int64_t first, std::int64_t end) override {
        std::vector<AlarmEpisode> out;
        for (const AlarmEpisode& episode : episode_table[serial])
            if (episode.onset < end && (!episode.end || *episode.end >= first)) out.push_back(episode);
        return out;
    }
    std::string problem() const override { return {}; }
};

inline std::vector<MinuteRow> steady_minutes(std::int64_t first, std::int64_t end, std::int32_t tenths,
                                             RowSource source = RowSource::LIVE, int every = 1) {
    std::vector<MinuteRow> rows;
    // Each row has mean tenths, a minimum and maximum two tenths either side, and count 1; every 2
    // over minutes 0 to 5 gives minutes 0, 2 and 4.
    for (std::int64_t m = first; m < end; m += every) rows.push_back({m, tenths, tenths - 2, tenths + 2, 1, source});
    return rows;
}

// A window owns the archive it reads; this one borrows the test's rows.
class BorrowedRows final : public ArchiveRows {
public:
    // Only a reference is kept, so the wrapped archive must outlive this object.
    explicit BorrowedRows(ArchiveRows& rows) : rows_(rows) {}
    std::vector<std::uint32_t> instruments() override { return rows_.instruments(); }
    std::vector<MinuteRow> rows(std::uint32_t s, std::int64_t f, std::int64_t e) override { return rows_.rows(s, f, e); }
    std::vector<AlarmEpisode> episodes(std::uint32_t s, std::int64_t f, std::int64_t e) override {
        return rows_.episodes(s, f, e);
    }
    std::string problem() const override { return rows_.problem(); }

private:
    ArchiveRows& rows_;
};
