#pragma once
// The check before an erase, apart from its window: which of the memory's minutes the
// archive lacks, read on a thread of its own (the archive's disk may not answer, and the
// window, polling and the display must go on meanwhile), and the texts the user reads of the
// check and of the erase it leads to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "state/app_state.h"

// Which of `minutes` the running archive writer's file holds no row of `serial` for (rows
// handed over but not yet written count as missing); nothing when no archive writer runs or
// its file cannot be read.
using ArchiveLookupRead =
    std::function<std::optional<std::set<std::int64_t>>(std::uint32_t serial, const std::set<std::int64_t>& minutes)>;
std::optional<std::set<std::int64_t>> minutes_lacking_in_archive(std::uint32_t serial,
                                                                 const std::set<std::int64_t>& minutes);
// Puts another read in place of minutes_lacking_in_archive (empty: that one again) for the
// lookups started from now on; returns the one before. For tests that hold the disk.
ArchiveLookupRead install_archive_lookup_read(ArchiveLookupRead read);

// One read of the archive on a thread of its own. When it is done, `done_message` is posted
// to `window`. Destroyed before then, it leaves a read held by the disk behind: that read
// posts nothing and touches nothing of its owner when (if ever) it returns.
class ArchiveLookup {
public:
    ArchiveLookup(std::uint32_t serial, std::set<std::int64_t> minutes, WindowHandle window, std::uint32_t done_message);
    ~ArchiveLookup();
    ArchiveLookup(const ArchiveLookup&) = delete;
    ArchiveLookup& operator=(const ArchiveLookup&) = delete;

    bool done() const;
    // Once done: the minutes the archive lacks, or nothing when it could not be read.
    std::optional<std::set<std::int64_t>> lacking() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The window's line before the memory's pages come, while the memory's records are compared
// with the archive, and while the records just saved are looked for in the archive's file.
inline constexpr const char* ERASE_CHECK_STARTING_TEXT = "Odczyt stanu pamięci przyrządu...";
inline constexpr const char* ERASE_CHECK_COMPARING_TEXT = "Porównywanie zapisów pamięci z archiwum...";
inline constexpr const char* ERASE_CHECK_SAVING_TEXT = "Zapisywanie brakujących zapisów pamięci w archiwum...";

// The question before the erase, naming the instrument it is meant for.
std::string erase_question_text(std::uint32_t serial);
// No erase was sent: the instrument on the line is not the one checked and confirmed.
std::string erase_refused_text(std::uint32_t confirmed, std::uint32_t on_line);
