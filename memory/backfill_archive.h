#pragma once
// What back-fill reads of the archive at its start (the instrument's minutes over the memory's
// span and the floor a back-fill before it set out to reach), read on a worker of its own:
// the thread that drives back-fill is a window's, which never waits on a disk. The answer is a
// message posted to that window; a read stuck in the disk holds the worker alone, and the end
// of the run leaves it behind after a short wait.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_rows.h"
#include "platform/window.h"

// What was read for one question.
struct BackfillArchiveFacts {
    std::vector<std::int64_t> held_minutes;  // ascending
    std::optional<std::int64_t> floor;
};

// Opens the archive at a path for reading (open_archive_reader; tests hand their own).
using ArchiveOpener = std::function<std::unique_ptr<ArchiveRows>(const std::string& path)>;

class BackfillArchiveReads {
public:
    // Answers are posted to `window` as `message_id`, wparam the ticket of the question.
    BackfillArchiveReads(WindowHandle window, std::uint32_t message_id, ArchiveOpener open);
    ~BackfillArchiveReads();
    BackfillArchiveReads(const BackfillArchiveReads&) = delete;
    BackfillArchiveReads& operator=(const BackfillArchiveReads&) = delete;

    // Asks for the minutes of `serial` with first <= minute < end and its floor, at `path`;
    // a question not yet taken up is replaced. Returns its ticket.
    std::uint64_t ask(const std::string& path, std::uint32_t serial, std::int64_t first, std::int64_t end);
    // The facts of `ticket` once its message came; empty for any other ticket.
    std::optional<BackfillArchiveFacts> take(std::uint64_t ticket);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
