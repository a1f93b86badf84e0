#pragma once
// Reading the archive from another thread or another program while a writer writes it.

#include <memory>
#include <string>

#include "archive/archive_rows.h"

// The archive at `path`, read-only: the file is never created, a writer is never blocked
// (the database is in WAL mode), and a missing file reads as no instruments and no rows with
// no problem. problem() speaks only of a file that exists and cannot be read.
std::unique_ptr<ArchiveRows> open_archive_reader(const std::string& path);
